#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cell_markup.h"
#include "sheet_layout.h"
#include "xml.h"

// The one reader of <row> and <c> markup: the streaming scan, the edits and the look at what a
// row shows all read cells through it. Not part of the library's interface.
namespace xlsx {

// A cell's <f> element as written, read when details are asked for.
struct FormulaMarkup {
    ByteRange element;  // in the text read
    std::string type;   // t: "shared", "array", or empty
    std::optional<std::string> group;  // si
    std::optional<std::string> ref;
    std::string text;
};

// A cell as the reader hands it over, at its end.
struct CellRead {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
    const CellMarkup* markup = nullptr;
    // With details only: the <c> element in the text read, and its formula.
    ByteRange element;
    const FormulaMarkup* formula = nullptr;
};

// Base of a reader's visitor: what it is handed, and the hooks it may leave alone.
class CellVisitor {
public:
    // Row `number` begins with `tag`.
    void start_row(std::uint32_t /*number*/, const xml::Attributes&, xml::TagSpan) {}
    // Where the next cell's markup is collected: storage the visitor keeps and reuses.
    //   CellMarkup& next_markup();
    // Each cell at its end.
    //   void end_cell(const CellRead& cell);
    // The row ends (`tag` is empty for <row/>); false stops the reading.
    bool end_row(xml::TagSpan) { return true; }
    // Elements outside rows, at `depth` (1 for the root).
    void start_other(xml::Parser&, std::string_view /*qname*/, std::string_view /*name*/, const xml::Attributes&,
                     xml::TagSpan, int /*depth*/)
    {
    }
    void end_other(std::string_view /*name*/, xml::TagSpan, int /*depth*/) {}
};

// Reads rows and cells for a `Visitor` (see CellVisitor). A template, so that the streaming scan,
// which runs this for every cell of a sheet, calls its visitor directly.
template <class Visitor>
class CellReader : public xml::Handler {
public:
    // Rows stand at `row_depth`: 3 in a sheet part, 1 in a row element read on its own. A row
    // without a number follows `previous_row`. With `details`, cells come with their element's
    // bytes and their formula.
    CellReader(const std::string& part_name, int row_depth, Visitor& visitor, bool details, std::uint32_t previous_row = 0)
        : part_name_(part_name), row_depth_(row_depth), visitor_(visitor), details_(details), row_(previous_row)
    {
    }

    void start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                       xml::TagSpan tag) override
    {
        ++depth_;
        const auto name = xml::local_name(qname);
        if (depth_ == row_depth_ + 1 && in_row_ && name == "c") {
            start_cell(attrs, tag);
        } else if (in_cell_ && depth_ >= row_depth_ + 2) {
            const int level = depth_ - row_depth_ - 1;
            if (level == 1 && name == "f")
                start_formula(attrs, tag);
            else
                collector_.start_element(name, level);
        } else if (depth_ == row_depth_ && name == "row") {
            in_row_ = true;
            row_ = read_row_number(attrs, row_ + 1, part_name_);
            previous_column_ = 0;
            visitor_.start_row(row_, attrs, tag);
        } else if (!in_row_) {
            visitor_.start_other(parser, qname, name, attrs, tag, depth_);
        }
    }

    void end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag) override
    {
        const auto name = xml::local_name(qname);
        if (in_cell_) {
            // Most ends are of a cell's children (</v>) and of cells.
            if (depth_ >= row_depth_ + 2) {
                const int level = depth_ - row_depth_ - 1;
                if (level == 1 && in_formula_ && name == "f") {
                    if (tag.length != 0)
                        formula_.element.end = tag.end();
                    in_formula_ = false;
                } else {
                    collector_.end_element(name, level);
                }
            } else if (depth_ == row_depth_ + 1 && name == "c") {
                in_cell_ = false;
                if (details_) {
                    cell_.element = ByteRange{cell_start_.begin, tag.length == 0 ? cell_start_.end() : tag.end()};
                    cell_.formula = markup_->has_formula ? &formula_ : nullptr;
                }
                visitor_.end_cell(cell_);
            }
        } else if (depth_ == row_depth_ && in_row_ && name == "row") {
            in_row_ = false;
            if (!visitor_.end_row(tag))
                parser.stop();
        } else if (!in_row_) {
            visitor_.end_other(name, tag, depth_);
        }
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_cell_ && !collector_.characters(text) && in_formula_)
            formula_.text.append(text);
    }

private:
    void start_cell(const xml::Attributes& attrs, xml::TagSpan tag)
    {
        in_cell_ = true;
        const CellTag cell = read_cell_tag(attrs, previous_column_, part_name_);
        previous_column_ = cell.column;
        markup_ = &visitor_.next_markup();
        collector_.start(*markup_, cell);
        cell_.row = row_;
        cell_.column = cell.column;
        cell_.markup = markup_;
        cell_.formula = nullptr;
        cell_start_ = tag;
    }

    void start_formula(const xml::Attributes& attrs, xml::TagSpan tag)
    {
        markup_->has_formula = true;
        if (!details_)
            return;
        in_formula_ = true;
        formula_.element = ByteRange{tag.begin, tag.end()};
        formula_.type = std::string(attrs.get("t").value_or(""));
        auto optional = [](std::optional<std::string_view> v) {
            return v ? std::optional<std::string>(*v) : std::nullopt;
        };
        formula_.group = optional(attrs.get("si"));
        formula_.ref = optional(attrs.get("ref"));
        formula_.text.clear();
    }

    const std::string& part_name_;
    const int row_depth_;
    Visitor& visitor_;
    const bool details_;
    int depth_ = 0;
    bool in_row_ = false, in_cell_ = false, in_formula_ = false;
    std::uint32_t row_ = 0, previous_column_ = 0;
    CellRead cell_;
    CellMarkup* markup_ = nullptr;
    xml::TagSpan cell_start_;
    FormulaMarkup formula_;
    CellMarkupCollector collector_;
};

// A cell of a row element as found there, for the editor to change it.
struct CellSlot {
    std::uint32_t column = 0;
    ByteRange element;  // relative to the row element
    std::optional<std::string> style;
    bool has_formula = false;
    FormulaMarkup formula;  // relative to the row element
};

struct RowDetail {
    std::uint64_t start_tag_length = 0;  // the <row ...> tag as written
    std::optional<ByteRange> end_tag;     // </row>, relative to the row element; absent for <row/>
    std::optional<std::string> style;     // s, when customFormat is set
    std::optional<std::string> spans;
    std::optional<std::string> height;    // ht, when customHeight is set
    std::vector<CellSlot> cells;  // document order
};

// Reads `element` of `sheet_xml`. Its cells' values are read as well, so that a damaged cell
// refuses a change to its row as it refuses a scan reading it. Throws xlsx::Error.
RowDetail read_row_detail(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const struct CellSources& sources);

}  // namespace xlsx
