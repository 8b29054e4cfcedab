#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// The workbook's shared-string table: rich-text runs joined, phonetic runs left out,
// "_xHHHH_" escapes decoded.
class SharedStrings {
public:
    static SharedStrings parse(std::string_view xml, const std::string& part_name);

    // nullptr when `index` is out of range.
    const std::string* at(std::uint32_t index) const
    {
        return index < strings_.size() ? &strings_[index] : nullptr;
    }
    std::size_t size() const { return strings_.size(); }

private:
    std::vector<std::string> strings_;
};

}  // namespace xlsx
