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

// Limits that keep a hostile package from exhausting memory: uncompressed sizes, which also
// bound what a zip bomb can make. The package written never exceeds them either.
inline constexpr std::uint64_t max_part_size = 256ull << 20;
inline constexpr std::uint64_t max_package_size = 512ull << 20;
inline constexpr std::uint64_t max_entries = 10000;
// No part may claim to compress better than deflate ever can (258 bytes for at least two bits):
// beyond it lies another method's bomb or a lie. Every part written here is deflated or copied
// as it was read, so a package this program wrote always passes.
inline constexpr std::uint64_t max_compression_ratio = 1032;

class Package;

// Part names compare case-insensitively, with or without their leading "/".
bool same_part_name(std::string_view a, std::string_view b);

// Reads one part's uncompressed bytes piece by piece, so a reader can stop early.
class PartStream {
public:
    // Throws xlsx::Error if the part is missing or cannot be opened.
    PartStream(const Package& package, std::string_view part);
    ~PartStream();
    PartStream(const PartStream&) = delete;
    PartStream& operator=(const PartStream&) = delete;

    // Up to `size` bytes into `into`; 0 at the end. Throws xlsx::Error when the data is damaged
    // or longer or shorter than the package says.
    std::size_t read(char* into, std::size_t size);
    // The part's size as the package records it.
    std::uint64_t size() const { return size_; }

    // Whether read_whole() can be used: the part is deflated.
    bool can_read_whole() const;
    // The whole part into `into` (room for size() bytes) at once, from its start, whatever was
    // read before, several times faster than piece by piece. Checks the size and CRC the
    // package records; throws xlsx::Error like read().
    void read_whole(char* into);

private:
    const Package* package_;
    std::uint64_t index_ = 0;
    void* file_ = nullptr;
    std::string where_;
    std::uint64_t size_ = 0;
    std::uint64_t delivered_ = 0;
    bool deflated_ = false;
    std::uint64_t compressed_size_ = 0;
    std::uint32_t crc_ = 0;
};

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

    // The package written anew: `replaced` parts get new content, given as pieces to be joined,
    // and `removed` parts are left out; every other entry is copied as it is, compressed data
    // included.
    std::string rewrite(const std::map<std::string, std::vector<std::string_view>>& replaced,
                        const std::set<std::string>& removed) const;

    // A new package holding `parts` (name, content) in this order, with fixed timestamps.
    static std::string create(const std::vector<std::pair<std::string, std::string>>& parts);

private:
    friend class PartStream;
    void index_entries();
    std::optional<std::uint64_t> index_of(std::string_view part) const;

    std::unique_ptr<std::string> bytes_;  // zip data; libzip reads it in place
    std::string label_;
    void* archive_ = nullptr;
    std::map<std::string, std::uint64_t> entries_;  // lower-cased part name -> entry index
};

}  // namespace xlsx
