/*
 * Parses the bytes of one row element as a small document of its own, so that each offset it notes
 * counts from the start of that row. A handler walks the row by depth, fills one slot per cell and
 * moves it into the result when the cell ends. Cell markup goes through the same collector and
 * value check as in a whole-sheet scan, while the formula element is handled here because its
 * range, attributes and text are wanted as well.
 */
#include "xlsx/row_detail_reader.h"

#include "xlsx/cell_markup.h"
#include "xlsx/xml.h"

namespace xlsx {

namespace {

class RowDetailReader : public xml::Handler {
public:
    RowDetailReader(std::uint32_t row_number, const std::string& part_name, const CellSources& sources)
        : row_number_(row_number), part_name_(part_name), sources_(sources)
    {
    }

    RowDetail detail;

    // Depth 1 is the row, 2 a cell, 3 a child of the cell. The "f" branch has to stand before the
    // general one, which would otherwise hand the formula to the collector.
    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan tag) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 1 && name == "row") {
            row_number_ = read_row_number(attrs, row_number_, part_name_);
            detail.start_tag_length = tag.length;
            auto custom = attrs.get("customFormat");
            auto style = attrs.get("s");
            if (style && custom && xml::is_true(*custom))
                detail.style = std::string(*style);
            if (auto spans = attrs.get("spans"))
                detail.spans = std::string(*spans);
        } else if (depth_ == 2 && name == "c") {
            in_cell_ = true;
            CellTag cell = read_cell_tag(attrs, previous_column_, part_name_);
            previous_column_ = cell.column;
            collector_.start(markup_, cell);
            // slot_ was moved from when the previous cell ended, so it starts afresh here and no
            // formula or style carries over.
            slot_ = CellSlot{};
            slot_.column = cell.column;
            if (cell.style)
                slot_.style = std::string(*cell.style);
            cell_start_ = tag;
        } else if (in_cell_ && depth_ == 3 && name == "f") {
            markup_.has_formula = true;
            in_formula_ = true;
            slot_.has_formula = true;
            // Covers only the start tag for now; the end tag, if there is one, extends it.
            slot_.formula = ByteRange{tag.begin, tag.end()};
            slot_.formula_type = std::string(attrs.get("t").value_or(""));
            if (auto si = attrs.get("si"))
                slot_.formula_group = std::string(*si);
            if (auto ref = attrs.get("ref"))
                slot_.formula_ref = std::string(*ref);
            formula_text_.clear();
        } else if (in_cell_ && depth_ >= 3) {
            // The collector counts levels from the cell: a child at depth 3 is level 1.
            collector_.start_element(name, depth_ - 2);
        }
    }

    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan tag) override
    {
        auto name = xml::local_name(qname);
        if (depth_ == 1 && name == "row") {
            if (tag.length != 0)
                detail.end_tag = ByteRange{tag.begin, tag.end()};
        } else if (depth_ == 2 && in_cell_ && name == "c") {
            in_cell_ = false;
            // Has to come before the slot is stored: an error thrown for a damaged value ends the
            // reading of the row.
            read_cell_value(markup_, sources_, CellPlace{part_name_, row_number_, slot_.column}, value_);
            // An end tag of length 0 means a self-closing cell, whose start tag is the whole
            // element. In <row r="3"><c r="A3"/></row> the cell is bytes 11 to 22, end exclusive.
            slot_.element = ByteRange{cell_start_.begin, tag.length == 0 ? cell_start_.end() : tag.end()};
            detail.cells.push_back(std::move(slot_));
        } else if (in_cell_ && depth_ == 3 && name == "f") {
            if (tag.length != 0)
                slot_.formula.end = tag.end();
            slot_.formula_text = formula_text_;
            in_formula_ = false;
        } else if (in_cell_ && depth_ >= 3) {
            collector_.end_element(name, depth_ - 2);
        }
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        // The collector is offered the text first; only what it declines inside a formula is kept,
        // appended because text may arrive in several pieces.
        if (!collector_.characters(text) && in_formula_)
            formula_text_.append(text);
    }

private:
    std::uint32_t row_number_;
    const std::string& part_name_;
    const CellSources& sources_;
    int depth_ = 0;
    bool in_cell_ = false, in_formula_ = false;
    std::uint32_t previous_column_ = 0;
    xml::TagSpan cell_start_;
    CellMarkup markup_;
    CellMarkupCollector collector_;
    Cell value_;  // where each cell's value is read to, only to check it
    CellSlot slot_;
    std::string formula_text_;
};

}  // namespace

RowDetail read_row_detail(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const CellSources& sources)
{
    // The range must have been measured on this same sheet_xml.
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowDetailReader reader(element.number, part_name, sources);
    xml::Parser parser(part_name, reader);
    parser.parse(fragment);
    return std::move(reader.detail);
}

}  // namespace xlsx
