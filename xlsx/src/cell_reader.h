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

class CellReader : public xml::Handler {
public:
    class Visitor {
    public:
        virtual ~Visitor() = default;
        // Row `number` begins with `tag`.
        virtual void start_row(std::uint32_t number, const xml::Attributes& attrs, xml::TagSpan tag) = 0;
        // Where the next cell's markup is collected: storage the visitor keeps and reuses.
        virtual CellMarkup& next_markup() = 0;
        virtual void end_cell(const CellRead& cell) = 0;
        // The row ends (`tag` is empty for <row/>); false stops the reading.
        virtual bool end_row(xml::TagSpan tag) = 0;
        // Elements outside rows, at `depth` (1 for the root).
        virtual void start_other(xml::Parser&, std::string_view /*qname*/, std::string_view /*name*/,
                                 const xml::Attributes&, xml::TagSpan, int /*depth*/)
        {
        }
        virtual void end_other(std::string_view /*name*/, xml::TagSpan, int /*depth*/) {}
    };

    // Rows stand at `row_depth`: 3 in a sheet part, 1 in a row element read on its own. A row
    // without a number follows `previous_row`. With `details`, cells come with their element's
    // bytes and their formula.
    CellReader(const std::string& part_name, int row_depth, Visitor& visitor, bool details,
               std::uint32_t previous_row = 0);

    void start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                       xml::TagSpan tag) override;
    void end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag) override;
    void characters(xml::Parser&, std::string_view text) override;

private:
    void start_cell(const xml::Attributes& attrs, xml::TagSpan tag);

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
