#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

namespace xlsx {

class Package;

// The workbook's shared-string table: rich-text runs joined, phonetic runs left out,
// "_xHHHH_" escapes decoded. The part is read only as far as lookups need: a sheet whose
// wanted cells hold numbers never costs the parse of a large table.
class SharedStrings {
public:
    SharedStrings();
    SharedStrings(const Package& package, const std::string& part, const std::string& label);
    ~SharedStrings();
    SharedStrings(SharedStrings&&) noexcept;
    SharedStrings& operator=(SharedStrings&&) noexcept;

    // nullptr when `index` is out of range. Throws xlsx::Error when the part is malformed.
    const std::string* at(std::uint32_t index) const;

    // Whether `index` may name an entry, for a cell whose text is not wanted. An index below the
    // number of entries the table declares is taken on trust, which spares reading it all; any
    // other is checked against the entries themselves.
    bool has(std::uint32_t index) const;

private:
    struct Reader;
    struct State {
        std::deque<std::string> strings;  // a deque keeps earlier entries in place as it grows
        std::unique_ptr<Reader> reader;   // null once the whole part is read
        std::optional<std::uint64_t> declared;  // the uniqueCount attribute
        ~State();
    };
    std::unique_ptr<State> state_;
};

}  // namespace xlsx
