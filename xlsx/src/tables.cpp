/*
 * Reads table parts and the workbook's hidden filter name, and lengthens their ranges when rows
 * are added. Two handlers note byte offsets while parsing; the grow functions then compute new
 * range ends and pass replacements to spliced, which copies the other bytes as they are. Offsets
 * from read_table fit only the text it was given, so a part that has been grown must be read again
 * before it is grown once more.
 */
#include "tables.h"

#include "xlsx/cell_reference.h"
#include "xlsx/decimal.h"
#include "xml.h"

namespace xlsx {

namespace {

// Recognizes elements by depth and local name, the root being depth 1, so an autoFilter nested
// deeper than the table's own is passed over. The root's ref is read before any column, which the
// column numbers below rely on.
class TableReader : public xml::Handler {
public:
    TablePart table;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan tag) override
    {
        ++depth_;
        const auto name = xml::local_name(qname);
        if (depth_ == 1 && name == "table") {
            table.table_tag = tag;
            if (auto ref = attrs.get("ref"); ref && parse_range(*ref))
                table.range = *parse_range(*ref);
            table.has_totals_row = parse_decimal(attrs.get("totalsRowCount").value_or("0")).value_or(0) > 0;
            if (auto header = attrs.get("headerRowCount"))
                table.has_header_row = *header != "0";
        } else if (depth_ == 2 && name == "autoFilter") {
            table.filter_tag = tag;
            if (auto ref = attrs.get("ref"))
                table.filter_range = parse_range(*ref);
        } else if (depth_ == 3 && name == "tableColumn") {
            ++column_;
        } else if (depth_ == 4 && name == "calculatedColumnFormula") {
            in_formula_ = true;
            formula_ = {};
            // column_ counts tableColumn elements from 1: in a table starting at column 3, the
            // second one gives 3 + 2 - 1 = 4.
            formula_.column = table.range.first_column + column_ - 1;
            auto array = attrs.get("array");
            formula_.array = array && (*array == "1" || *array == "true");
        }
    }

    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan) override
    {
        if (in_formula_ && depth_ == 4 && xml::local_name(qname) == "calculatedColumnFormula") {
            in_formula_ = false;
            // Without a table range the column number has no base, so the formula is dropped.
            if (!table.range.empty())
                table.calculated_columns.push_back(formula_);
        }
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        // The parser may deliver one text in several pieces, hence the append.
        if (in_formula_)
            formula_.formula.append(text);
    }

private:
    int depth_ = 0;
    std::uint32_t column_ = 0;
    bool in_formula_ = false;
    TableColumnFormula formula_;
};

// A replacement of bytes [begin, end) of a part.
struct Splice {
    std::uint64_t begin = 0, end = 0;
    std::string text;
};

// The splices must be in ascending order and must not overlap, because each gap is measured from
// the end of the one before. With no splices the result is a plain copy.
std::string spliced(std::string_view xml, const std::vector<Splice>& splices)
{
    std::string out;
    std::uint64_t at = 0;
    for (const auto& s : splices) {
        out.append(xml.substr(at, s.begin - at));
        out += s.text;
        at = s.end;
    }
    out.append(xml.substr(at));
    return out;
}

// A range ending `rows` rows above `last_row`, grown to it; nullopt otherwise.
std::optional<std::string> grown_ref(const std::optional<CellRange>& range, std::uint32_t last_row, std::uint32_t rows)
{
    // With last_row 13 and rows 3, a range ending on row 10 grows to 13, while one ending on row 9
    // is left alone.
    if (!range || range->empty() || range->last_row + rows != last_row)
        return std::nullopt;
    CellRange grown = *range;
    grown.last_row = last_row;
    return grown.ref();
}

// Finds the bytes between the tags of the first definedName that fits the sheet. The sheet index
// is compared as text, and a self-closed name leaves the result unset.
class DefinedNameReader : public xml::Handler {
public:
    explicit DefinedNameReader(std::size_t sheet_index) : sheet_index_(std::to_string(sheet_index)) {}

    std::optional<std::pair<std::uint64_t, std::uint64_t>> text;  // the filter range's text

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan tag) override
    {
        ++depth_;
        if (depth_ == 3 && xml::local_name(qname) == "definedName" &&
            attrs.get("name").value_or("") == "_xlnm._FilterDatabase" &&
            attrs.get("localSheetId").value_or("") == sheet_index_ && !text) {
            open_ = tag;
            in_name_ = true;
        }
    }

    void end_element(xml::Parser&, std::string_view, xml::TagSpan tag) override
    {
        if (in_name_ && depth_ == 3) {
            in_name_ = false;
            if (tag.length != 0)
                text = {open_.end(), tag.begin};
        }
        --depth_;
    }

private:
    std::string sheet_index_;
    int depth_ = 0;
    bool in_name_ = false;
    xml::TagSpan open_;
};

}  // namespace

TablePart read_table(std::string_view xml, const std::string& part_name)
{
    TableReader reader;
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    return std::move(reader.table);
}

std::string grow_table(std::string_view xml, const TablePart& table, std::uint32_t last_row, std::uint32_t rows)
{
    std::vector<Splice> splices;
    auto grow = [&](xml::TagSpan tag, const std::optional<CellRange>& range) {
        auto ref = grown_ref(range, last_row, rows);
        if (!ref)
            return;
        std::string_view start_tag = xml.substr(tag.begin, tag.length);
        if (auto changed = xml::with_attribute(start_tag, "ref", *ref))
            splices.push_back({tag.begin, tag.end(), *changed});
    };
    if (table.table_tag && !table.range.empty())
        grow(*table.table_tag, table.range);
    if (table.filter_tag)
        grow(*table.filter_tag, table.filter_range);
    return spliced(xml, splices);
}

// Unlike grow_table, this does not ask where a range ends: a table ending on row 10 above whose
// totals row the filter stops at row 9 becomes 12 and 11 for two rows.
std::string grow_table_by(std::string_view xml, const TablePart& table, std::uint32_t rows)
{
    std::vector<Splice> splices;
    auto grow = [&](xml::TagSpan tag, const std::optional<CellRange>& range) {
        if (!range || range->empty())
            return;
        CellRange grown = *range;
        grown.last_row += rows;
        std::string_view start_tag = xml.substr(tag.begin, tag.length);
        if (auto changed = xml::with_attribute(start_tag, "ref", grown.ref()))
            splices.push_back({tag.begin, tag.end(), *changed});
    };
    if (table.table_tag && !table.range.empty())
        grow(*table.table_tag, table.range);
    if (table.filter_tag)
        grow(*table.filter_tag, table.filter_range);
    return spliced(xml, splices);
}

std::uint32_t grown_over(std::uint32_t last_row, const std::vector<std::uint32_t>& rows)
{
    // From row 6, the rows 7, 8, 10 lead to 8, as 10 leaves a gap. In descending order, 8 would be
    // passed over before 7 is reached.
    for (const std::uint32_t row : rows) {
        if (row == last_row + 1)
            last_row = row;
    }
    return last_row;
}

std::optional<std::string> grow_filter_name(std::string_view workbook_xml, const std::string& part_name,
                                            std::size_t sheet_index, const std::vector<std::uint32_t>& rows,
                                            std::uint32_t first_column, std::uint32_t last_column)
{
    DefinedNameReader reader(sheet_index);
    {
        xml::Parser parser(part_name, reader);
        parser.parse(workbook_xml);
    }
    if (!reader.text)
        return std::nullopt;
    const auto [begin, end] = *reader.text;
    const std::string_view text = workbook_xml.substr(begin, end - begin);
    // "Sheet1!$A$1:$G$6": one area after the sheet's name; its last row's digits are replaced.
    const auto bang = text.rfind('!');
    if (bang == std::string_view::npos)
        return std::nullopt;
    const std::string_view area = text.substr(bang + 1);
    auto range = parse_range(area);
    // Both column spans include their ends, so sharing a single column is enough to overlap.
    if (!range || range->last_column < first_column || range->first_column > last_column)
        return std::nullopt;
    const std::uint32_t last_row = grown_over(range->last_row, rows);
    if (last_row == range->last_row)
        return std::nullopt;
    std::size_t digits = area.size();
    while (digits > 0 && area[digits - 1] >= '0' && area[digits - 1] <= '9')
        --digits;
    // For "Sheet1!$A$1:$G$6", bang is 6 and digits is 8, so the replacement starts 15 bytes into
    // the text and covers just the "6". With rows 7 and 8 it becomes "8"; a longer number simply
    // lengthens the part.
    const std::uint64_t row_begin = begin + bang + 1 + digits;
    return spliced(workbook_xml, {{row_begin, end, std::to_string(last_row)}});
}

}  // namespace xlsx
