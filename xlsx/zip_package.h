#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsx {

// Limits that keep a hostile package from exhausting memory.
inline constexpr std::uint64_t max_part_size = 256ull << 20;
inline constexpr std::uint64_t max_package_size = 512ull << 20;
inline constexpr std::uint64_t max_entries = 10000;
// Beyond this size a part must not compress better than 100:1.
inline constexpr std::uint64_t ratio_check_threshold = 100ull << 10;

// The zip container of a workbook. Part names are compared case-insensitively and may be
// given with or without their leading "/".
class Package {
public:
    // Opens package bytes; `label` names the file in messages. Throws xlsx::Error.
    Package(std::string bytes, std::string label);
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    bool has(std::string_view part) const;
    // The part's uncompressed bytes. Throws xlsx::Error if it is missing, damaged or too large.
    std::string read(std::string_view part) const;

    // The package written anew: `replaced` parts get new content and `removed` parts are left
    // out; every other entry is copied as it is, compressed data included.
    std::string rewrite(const std::map<std::string, std::string>& replaced, const std::set<std::string>& removed) const;

    // A new package holding `parts` (name, content) in this order, with fixed timestamps.
    static std::string create(const std::vector<std::pair<std::string, std::string>>& parts);

private:
    void index_entries();
    std::optional<std::uint64_t> index_of(std::string_view part) const;

    std::unique_ptr<std::string> bytes_;  // zip data; libzip reads it in place
    std::string label_;
    void* archive_ = nullptr;
    std::map<std::string, std::uint64_t> entries_;  // lower-cased part name -> entry index
};

}  // namespace xlsx
