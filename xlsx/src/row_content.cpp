#include "row_content.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "cell_reader.h"
#include "formula_blank.h"
#include "shared_strings.h"
#include "xml.h"

namespace xlsx {

namespace {

// What a cell shows, as far as its markup tells.
struct CellContent {
    enum class Kind { nothing, something, shared_string, formula } kind = Kind::nothing;
    std::uint32_t column = 0;
    std::uint32_t string_index = 0;  // of a shared string
    std::string formula;             // of a formula never computed
};

// The cells of one row element and what each shows.
class RowContentVisitor : public CellVisitor {
public:
    explicit RowContentVisitor(const std::string& part_name) : part_name_(part_name) {}

    std::vector<CellContent> cells;

    CellMarkup& next_markup() { return markup_; }

    void end_cell(const CellRead& cell)
    {
        const CellMarkup& markup = *cell.markup;
        CellContent content;
        content.column = cell.column;
        if (markup.has_formula && !has_cached_result(markup)) {
            content.kind = CellContent::Kind::formula;
            if (cell.formula)
                content.formula = cell.formula->text;
        } else if (!shows_something(markup)) {
            content.kind = CellContent::Kind::nothing;
        } else if (markup.type == "s" && !markup.has_formula) {
            content.kind = CellContent::Kind::shared_string;
            content.string_index = parse_index(xml::trim_space(markup.value),
                                               [&] { return CellPlace{part_name_, cell.row, cell.column}.describe(); });
        } else {
            content.kind = CellContent::Kind::something;
        }
        cells.push_back(std::move(content));
    }

private:
    const std::string& part_name_;
    CellMarkup markup_;
};

std::vector<CellContent> read_row(std::string_view sheet_xml, const RowElement& element, const std::string& part_name)
{
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowContentVisitor visitor(part_name);
    CellReader<RowContentVisitor> reader(part_name, 1, visitor, true, element.number - 1);
    xml::Parser parser(part_name, reader);
    parser.parse(fragment);
    return std::move(visitor.cells);
}

// Whether `content` shows something; nullopt for a formula never computed, whose result is not
// known without computing it.
std::optional<bool> shows(const CellContent& content, const SharedStrings& strings)
{
    switch (content.kind) {
    case CellContent::Kind::nothing: return false;
    case CellContent::Kind::something: return true;
    case CellContent::Kind::shared_string: {
        // A missing string is the scan's to report; it does not make the cell empty.
        const std::string* text = strings.at(content.string_index);
        return !text || !text->empty();
    }
    case CellContent::Kind::formula: return std::nullopt;
    }
    return true;
}

const RowElement* find_row(const SheetLayout& layout, std::uint32_t number)
{
    const auto& rows = layout.rows;
    const auto by_number = [](const RowElement& r, std::uint32_t n) { return r.number < n; };
    if (layout.out_of_order.empty()) {
        auto at = std::lower_bound(rows.begin(), rows.end(), number, by_number);
        return at != rows.end() && at->number == number ? &*at : nullptr;
    }
    return layout.find_row(number);
}

}  // namespace

bool row_shows_in_columns(std::string_view sheet_xml, const SheetLayout& layout, const RowElement& element,
                          const std::string& part_name, const SharedStrings& strings, std::uint32_t first,
                          std::uint32_t last)
{
    const std::vector<CellContent> cells = read_row(sheet_xml, element, part_name);
    // What a cell the sheet's formulas read shows: in this row, or in another read for it.
    const ShowsAt shows_at = [&](const CellReference& at) -> std::optional<bool> {
        std::vector<CellContent> other;
        const std::vector<CellContent>* row = &cells;
        if (at.row != element.number) {
            const RowElement* found = find_row(layout, at.row);
            if (!found)
                return false;
            other = read_row(sheet_xml, *found, part_name);
            row = &other;
        }
        for (auto cell = row->rbegin(); cell != row->rend(); ++cell) {
            if (cell->column == at.column)
                return shows(*cell, strings);
        }
        return false;
    };
    for (const CellContent& cell : cells) {
        if (cell.column < first || cell.column > last)
            continue;
        const std::optional<bool> showing = shows(cell, strings);
        // A formula never computed shows something unless all it can yield is an empty text.
        if (showing ? *showing : !yields_only_empty_text(cell.formula, shows_at))
            return true;
    }
    return false;
}

}  // namespace xlsx
