#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xlsx/worksheet.h"
#include "xml.h"

namespace xlsx {

// A workbook's styles part as writes change it: the cell styles (<xf> of <cellXfs>) and custom
// number formats that writes asking for a number format add. Everything else keeps its bytes.
// Not part of the library's interface.
class Package;

class StyleBook {
public:
    // The styles part `part_name` of `package`, which must outlive this; read when first needed.
    StyleBook(const Package& package, std::string part_name);

    // The cell style (a cell's s attribute; empty for the default one) that shows a number
    // through `format`: `style` itself when it does, else one like it with that format, found
    // among the styles or added to them. `style` when the part has no cell styles to add to.
    std::string with_format(const std::string& style, const NumberFormatName& format);

    // Whether the part has cell styles to add to.
    bool has_cell_styles()
    {
        load();
        return cell_xfs_start_.has_value();
    }

    bool changed() const { return !added_xfs_.empty() || !added_formats_.empty(); }
    const std::string& part_name() const { return part_name_; }
    // The part with what was added.
    std::string xml() const;

private:
    // Reads the part; throws xlsx::Error for malformed XML.
    void load();
    // The code number format `id` stands for in this part.
    std::string code_of(std::uint32_t id) const;
    // The id to give `format` in this part, added when it has none.
    std::uint32_t format_id_for(const NumberFormatName& format);

    const Package* package_;
    std::string part_name_;
    bool loaded_ = false;
    std::string xml_;
    std::string prefix_;  // of the cell styles' elements, with its ':'
    std::map<std::uint32_t, std::string> custom_;  // custom number formats by id, added ones too
    std::vector<std::string> xfs_;                 // every cell style's element, added ones too
    std::vector<std::uint32_t> xf_format_ids_;
    std::size_t loaded_xfs_ = 0;
    std::vector<std::string> added_xfs_;
    std::vector<std::pair<std::uint32_t, std::string>> added_formats_;
    // Where the additions go in xml_.
    std::optional<xml::TagSpan> cell_xfs_start_;   // <cellXfs ...>; none when missing or empty
    std::uint64_t cell_xfs_end_ = 0;               // where </cellXfs> begins
    std::optional<xml::TagSpan> num_fmts_start_;   // <numFmts ...> (or <numFmts/>)
    bool num_fmts_empty_ = false;
    std::uint64_t num_fmts_end_ = 0;               // where </numFmts> begins
    std::uint64_t after_root_start_ = 0;           // just after <styleSheet ...>
    std::string root_prefix_;
};

}  // namespace xlsx
