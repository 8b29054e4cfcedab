#include "xlsx/row_content.h"

#include <vector>

#include "xlsx/cell_reader.h"
#include "xlsx/shared_strings.h"
#include "xlsx/xml.h"

namespace xlsx {

namespace {

// Collects whether a cell of the span shows something other than a shared string, and the
// shared-string indexes of the span's cells otherwise.
class RowContentVisitor : public CellReader::Visitor {
public:
    RowContentVisitor(const std::string& part_name, std::uint32_t first, std::uint32_t last)
        : part_name_(part_name), first_(first), last_(last)
    {
    }

    bool shows = false;
    std::vector<std::uint32_t> shared;

    void start_row(std::uint32_t, const xml::Attributes&, xml::TagSpan) override {}
    CellMarkup& next_markup() override { return markup_; }
    bool end_row(xml::TagSpan) override { return true; }

    void end_cell(const CellRead& cell) override
    {
        const CellMarkup& markup = *cell.markup;
        if (cell.column < first_ || cell.column > last_ || !shows_something(markup))
            return;
        if (markup.type == "s" && !markup.has_formula)
            shared.push_back(parse_index(xml::trim_space(markup.value),
                                         [&] { return CellPlace{part_name_, cell.row, cell.column}.describe(); }));
        else
            shows = true;
    }

private:
    const std::string& part_name_;
    std::uint32_t first_, last_;
    CellMarkup markup_;
};

}  // namespace

bool row_shows_in_columns(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const SharedStrings& strings, std::uint32_t first, std::uint32_t last)
{
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowContentVisitor visitor(part_name, first, last);
    {
        CellReader reader(part_name, 1, visitor, false, element.number - 1);
        xml::Parser parser(part_name, reader);
        parser.parse(fragment);
    }
    if (visitor.shows)
        return true;
    for (std::uint32_t index : visitor.shared) {
        const std::string* text = strings.at(index);
        if (!text || !text->empty())
            return true;  // a missing string is the scan's to report; it does not make the row empty
    }
    return false;
}

}  // namespace xlsx
