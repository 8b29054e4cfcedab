/*
 * Rereads one row element of a sheet into a RowDetail, the form in which the editor changes it.
 * read_row_detail parses the row's text alone; CellReader turns the parser's events into calls on
 * RowDetailVisitor, which fills `detail` as they come. A cell's markup gathers in one shared
 * buffer, is checked and then becomes a slot, so slots keep document order.
 */
#include "cell_reader.h"

#include "cell_value.h"

namespace xlsx {

namespace {

// Collects one row element's cells as slots, checking each cell's value on the way.
class RowDetailVisitor : public CellVisitor {
public:
    RowDetailVisitor(const std::string& part_name, const CellSources& sources)
        : part_name_(part_name), sources_(sources)
    {
    }

    RowDetail detail;

    void start_row(std::uint32_t, const xml::Attributes& attrs, xml::TagSpan tag)
    {
        detail.start_tag_length = tag.length;
        auto custom = attrs.get("customFormat");
        auto style = attrs.get("s");
        if (style && custom && xml::is_true(*custom))
            detail.style = std::string(*style);
        if (auto spans = attrs.get("spans"))
            detail.spans = std::string(*spans);
        auto custom_height = attrs.get("customHeight");
        auto height = attrs.get("ht");
        if (height && custom_height && xml::is_true(*custom_height))
            detail.height = std::string(*height);
    }

    CellMarkup& next_markup() { return markup_; }

    void end_cell(const CellRead& cell)
    {
        // Runs before the slot is built, so an error thrown for the value leaves no slot behind.
        read_cell_value(*cell.markup, sources_, CellPlace{part_name_, cell.row, cell.column}, value_);
        CellSlot slot;
        slot.column = cell.column;
        slot.element = cell.element;
        if (cell.markup->has_style)
            slot.style = cell.markup->style;
        if (cell.formula) {
            slot.has_formula = true;
            // Copied, since the reader reuses its one FormulaMarkup for the row's next formula.
            slot.formula = *cell.formula;
        }
        detail.cells.push_back(std::move(slot));
    }

    bool end_row(xml::TagSpan tag)
    {
        if (tag.length != 0)
            detail.end_tag = ByteRange{tag.begin, tag.end()};
        return true;
    }

private:
    const std::string& part_name_;
    const CellSources& sources_;
    CellMarkup markup_;
    Cell value_;  // where each cell's value is read to, only to check it
};

}  // namespace

RowDetail read_row_detail(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const CellSources& sources)
{
    // Parsing only this slice makes the byte ranges count from the row's own start.
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowDetailVisitor visitor(part_name, sources);
    // The row is the root here, hence depth 1. A row 7 without an r attribute gets its number from
    // the 6 passed as previous row.
    CellReader<RowDetailVisitor> reader(part_name, 1, visitor, true, element.number - 1);
    xml::Parser parser(part_name, reader);
    parser.parse(fragment);
    return std::move(visitor.detail);
}

}  // namespace xlsx
