#include "xlsx/row_content.h"

#include <vector>

#include "xlsx/cell_markup.h"
#include "xlsx/shared_strings.h"
#include "xlsx/xml.h"

namespace xlsx {

namespace {

// Collects whether a cell of the span shows something other than a shared string, and the
// shared-string indexes of the span's cells otherwise.
class RowContentReader : public xml::Handler {
public:
    RowContentReader(std::uint32_t row, const std::string& part_name, std::uint32_t first, std::uint32_t last)
        : row_(row), part_name_(part_name), first_(first), last_(last)
    {
    }

    bool shows = false;
    std::vector<std::uint32_t> shared;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 2 && name == "c") {
            in_cell_ = true;
            CellTag tag = read_cell_tag(attrs, previous_column_, part_name_);
            previous_column_ = tag.column;
            column_ = tag.column;
            collector_.start(markup_, tag);
        } else if (in_cell_ && depth_ == 3 && name == "f") {
            markup_.has_formula = true;
        } else if (in_cell_ && depth_ >= 3) {
            collector_.start_element(name, depth_ - 2);
        }
    }

    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan) override
    {
        auto name = xml::local_name(qname);
        if (depth_ == 2 && in_cell_ && name == "c") {
            in_cell_ = false;
            if (column_ >= first_ && column_ <= last_ && shows_something(markup_)) {
                if (markup_.type == "s" && !markup_.has_formula)
                    shared.push_back(parse_index(xml::trim_space(markup_.value),
                                                 [&] { return CellPlace{part_name_, row_, column_}.describe(); }));
                else
                    shows = true;
            }
        } else if (in_cell_ && depth_ >= 3 && name != "f") {
            collector_.end_element(name, depth_ - 2);
        }
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_cell_)
            collector_.characters(text);
    }

private:
    std::uint32_t row_;
    const std::string& part_name_;
    std::uint32_t first_, last_;
    int depth_ = 0;
    bool in_cell_ = false;
    std::uint32_t previous_column_ = 0, column_ = 0;
    CellMarkup markup_;
    CellMarkupCollector collector_;
};

}  // namespace

bool row_shows_in_columns(std::string_view sheet_xml, const RowElement& element, const std::string& part_name,
                          const SharedStrings& strings, std::uint32_t first, std::uint32_t last)
{
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowContentReader reader(element.number, part_name, first, last);
    {
        xml::Parser parser(part_name, reader);
        parser.parse(fragment);
    }
    if (reader.shows)
        return true;
    for (std::uint32_t index : reader.shared) {
        const std::string* text = strings.at(index);
        if (!text || !text->empty())
            return true;  // a missing string is the scan's to report; it does not make the row empty
    }
    return false;
}

}  // namespace xlsx
