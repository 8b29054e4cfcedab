#include "cell_reader.h"

#include "cell_value.h"

namespace xlsx {

CellReader::CellReader(const std::string& part_name, int row_depth, Visitor& visitor, bool details,
                       std::uint32_t previous_row)
    : part_name_(part_name), row_depth_(row_depth), visitor_(visitor), details_(details), row_(previous_row)
{
}

void CellReader::start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                               xml::TagSpan tag)
{
    ++depth_;
    const auto name = xml::local_name(qname);
    if (depth_ == row_depth_ && name == "row") {
        in_row_ = true;
        row_ = read_row_number(attrs, row_ + 1, part_name_);
        previous_column_ = 0;
        visitor_.start_row(row_, attrs, tag);
    } else if (depth_ == row_depth_ + 1 && in_row_ && name == "c") {
        start_cell(attrs, tag);
    } else if (in_cell_ && depth_ >= row_depth_ + 2) {
        const int level = depth_ - row_depth_ - 1;
        if (level == 1 && name == "f") {
            markup_->has_formula = true;
            if (details_) {
                in_formula_ = true;
                formula_.element = ByteRange{tag.begin, tag.end()};
                formula_.type = std::string(attrs.get("t").value_or(""));
                formula_.group = attrs.get("si") ? std::optional<std::string>(*attrs.get("si")) : std::nullopt;
                formula_.ref = attrs.get("ref") ? std::optional<std::string>(*attrs.get("ref")) : std::nullopt;
                formula_.text.clear();
            }
        } else {
            collector_.start_element(name, level);
        }
    } else if (!in_row_) {
        visitor_.start_other(parser, qname, name, attrs, tag, depth_);
    }
}

void CellReader::start_cell(const xml::Attributes& attrs, xml::TagSpan tag)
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

void CellReader::end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag)
{
    const auto name = xml::local_name(qname);
    if (depth_ == row_depth_ && in_row_ && name == "row") {
        in_row_ = false;
        if (!visitor_.end_row(tag))
            parser.stop();
    } else if (depth_ == row_depth_ + 1 && in_cell_ && name == "c") {
        in_cell_ = false;
        if (details_) {
            cell_.element = ByteRange{cell_start_.begin, tag.length == 0 ? cell_start_.end() : tag.end()};
            cell_.formula = markup_->has_formula ? &formula_ : nullptr;
        }
        visitor_.end_cell(cell_);
    } else if (in_cell_ && depth_ >= row_depth_ + 2) {
        const int level = depth_ - row_depth_ - 1;
        if (level == 1 && name == "f") {
            if (in_formula_ && tag.length != 0)
                formula_.element.end = tag.end();
            in_formula_ = false;
        } else {
            collector_.end_element(name, level);
        }
    } else if (!in_row_) {
        visitor_.end_other(name, tag, depth_);
    }
    --depth_;
}

void CellReader::characters(xml::Parser&, std::string_view text)
{
    if (!in_cell_)
        return;
    if (!collector_.characters(text) && in_formula_)
        formula_.text.append(text);
}

namespace {

// Collects one row element's cells as slots, checking each cell's value on the way.
class RowDetailVisitor : public CellReader::Visitor {
public:
    RowDetailVisitor(const std::string& part_name, const CellSources& sources)
        : part_name_(part_name), sources_(sources)
    {
    }

    RowDetail detail;

    void start_row(std::uint32_t, const xml::Attributes& attrs, xml::TagSpan tag) override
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

    CellMarkup& next_markup() override { return markup_; }

    void end_cell(const CellRead& cell) override
    {
        read_cell_value(*cell.markup, sources_, CellPlace{part_name_, cell.row, cell.column}, value_);
        CellSlot slot;
        slot.column = cell.column;
        slot.element = cell.element;
        if (cell.markup->has_style)
            slot.style = cell.markup->style;
        if (cell.formula) {
            slot.has_formula = true;
            slot.formula = *cell.formula;
        }
        detail.cells.push_back(std::move(slot));
    }

    bool end_row(xml::TagSpan tag) override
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
    std::string_view fragment = sheet_xml.substr(element.element.begin, element.element.end - element.element.begin);
    RowDetailVisitor visitor(part_name, sources);
    CellReader reader(part_name, 1, visitor, true, element.number - 1);
    xml::Parser parser(part_name, reader);
    parser.parse(fragment);
    return std::move(visitor.detail);
}

}  // namespace xlsx
