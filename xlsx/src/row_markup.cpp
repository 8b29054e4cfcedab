/*
 * Builds the XML text for cells written into a sheet row and adjusts the row's start tag to suit
 * them. Everything works on strings and offsets: new text is returned, and the caller puts it in
 * place. A self-closing row first has to be opened so that it can hold cells, and the insertion
 * offset then says where a cell's markup belongs. The start tag is edited attribute by attribute,
 * each step working on the result of the one before.
 */
#include "row_markup.h"

#include <algorithm>

#include "xlsx/cell_reference.h"
#include "xlsx/decimal.h"
#include "cell_reader.h"
#include "formula_shift.h"
#include "sheet_editor.h"
#include "text_escape.h"
#include "xml.h"

namespace xlsx {

namespace {

// "3:7" widened to take in [first, last]; nullopt when it already does or is not two numbers.
std::optional<std::string> widened_spans(std::string_view spans, std::uint32_t first, std::uint32_t last)
{
    // With "3:7", writing columns 2 to 5 gives "2:7": each end moves outwards only.
    auto colon = spans.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto low = parse_decimal(spans.substr(0, colon));
    auto high = parse_decimal(spans.substr(colon + 1));
    if (!low || !high || (first >= *low && last <= *high))
        return std::nullopt;
    return std::to_string(std::min(*low, first)) + ":" + std::to_string(std::max(*high, last));
}

}  // namespace

std::string cell_xml(const std::string& prefix, std::uint32_t row, const CellWrite& write, const std::string& style)
{
    // The prefix is joined directly to the element name, so it has to bring its own colon: "x:"
    // gives "<x:c".
    std::string out = "<" + prefix + "c r=\"" + cell_name(row, write.column) + "\"";
    if (!style.empty()) {
        out += " s=\"";
        xml::append_escaped(out, style);
        out += "\"";
    }
    const auto value = [&](std::string_view v) {
        out += "<" + prefix + "v>";
        xml::append_escaped(out, v);
        out += "</" + prefix + "v>";
    };
    if (write.kind == CellWrite::Kind::number || write.kind == CellWrite::Kind::boolean) {
        out += write.kind == CellWrite::Kind::boolean ? " t=\"b\">" : ">";
        value(write.value);
        out += "</" + prefix + "c>";
        return out;
    }
    if (write.kind == CellWrite::Kind::formula || write.kind == CellWrite::Kind::array_formula) {
        // The cached result decides the cell's type attribute. A numeric result gets none, and
        // without a result no value element is written at all.
        const auto& result = write.result;
        if (result && result->kind == CellKind::text)
            out += " t=\"str\"";
        else if (result && result->kind == CellKind::boolean)
            out += " t=\"b\"";
        else if (result && result->kind == CellKind::error)
            out += " t=\"e\"";
        out += "><" + prefix + "f";
        if (write.kind == CellWrite::Kind::array_formula)
            out += " t=\"array\" ref=\"" + cell_name(row, write.column) + "\"";
        out += ">";
        // A formula written for another row is moved along: from row 5 to row 8 it shifts by 3.
        // Casting before subtracting keeps an upward move negative instead of wrapping. A formula
        // row of 0 means the text is taken as it is.
        if (write.formula_row != 0 && write.formula_row != row)
            xml::append_escaped(out, shift_formula(write.value, static_cast<int>(row) - static_cast<int>(write.formula_row), 0));
        else
            xml::append_escaped(out, write.value);
        out += "</" + prefix + "f>";
        if (result)
            value(result->kind == CellKind::text ? encode_escapes(result->value) : result->value);
        out += "</" + prefix + "c>";
        return out;
    }
    // Every remaining kind is written as text inside the cell itself, which leaves the
    // shared-string table untouched. Space at either end needs xml:space, or a reader may drop it.
    std::string text = encode_escapes(write.value);
    bool preserve = !text.empty() && (xml::is_space(text.front()) || xml::is_space(text.back()));
    out += " t=\"inlineStr\"><" + prefix + "is><" + prefix + "t";
    if (preserve)
        out += " xml:space=\"preserve\"";
    out += ">";
    xml::append_escaped(out, text);
    out += "</" + prefix + "t></" + prefix + "is></" + prefix + "c>";
    return out;
}

std::pair<std::string, std::string> opened_empty_tag(std::string_view empty_tag)
{
    // The last slash is the one in "/>", even when an attribute value contains others, so the tag
    // passed in must be self-closing.
    std::string_view open = empty_tag.substr(0, empty_tag.rfind('/'));
    while (!open.empty() && xml::is_space(open.back()))
        open.remove_suffix(1);
    // Skips the "<" and stops at the first space, so a namespace prefix stays part of the name.
    auto name_end = std::find_if(open.begin() + 1, open.end(), xml::is_space);
    std::string qname(open.begin() + 1, name_end);
    return {std::string(open) + ">", qname};
}

std::uint64_t insert_offset(const RowDetail& detail, std::uint32_t column)
{
    // Relies on the cells being listed in column order: with cells in B and D, a new C goes where
    // D begins. A cell in the same column does not count as being to the right. A row without an
    // end tag takes the offset just past its start tag.
    auto right = std::find_if(detail.cells.begin(), detail.cells.end(),
                              [&](const CellSlot& s) { return s.column > column; });
    return right != detail.cells.end() ? right->element.begin
           : detail.end_tag            ? detail.end_tag->begin
                                       : detail.start_tag_length;
}

std::string with_row_height(std::string_view start_tag, const std::string& height)
{
    // The customHeight flag marks the height as set by hand, so that a spreadsheet program keeps
    // it rather than fitting the row itself.
    return xml::with_attribute_set(xml::with_attribute_set(start_tag, "ht", height), "customHeight", "1");
}

// A row that moves down with a height of its own, but has no model height to take over, loses both
// height attributes and falls back to the default.
std::string written_start_tag(std::string_view start_tag, const RowDetail& detail, const std::vector<CellWrite>& sorted,
                              const RowFit& fit, const std::optional<std::string>& model_height)
{
    std::string new_start(start_tag);
    // The first and last writes give the lowest and highest column only because the list is
    // sorted, and it must not be empty when the row has spans.
    if (detail.spans) {
        if (auto spans = widened_spans(*detail.spans, sorted.front().column, sorted.back().column))
            new_start = xml::with_attribute(new_start, "spans", *spans).value_or(new_start);
    }
    // When the attribute edit yields nothing, the tag is kept as it stood.
    if (fit.show_row)
        new_start = xml::with_attribute(new_start, "hidden", "0").value_or(new_start);
    // The row's height: the model row's where the row has none of its own, or where the row was
    // the totals row, whose height moves down with it.
    if (model_height && (!detail.height || fit.move_down))
        new_start = with_row_height(new_start, *model_height);
    else if (fit.move_down && detail.height)
        new_start = xml::without_attribute(xml::without_attribute(new_start, "customHeight"), "ht");
    return new_start;
}

}  // namespace xlsx
