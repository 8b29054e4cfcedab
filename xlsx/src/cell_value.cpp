/*
 * Turns a cell's markup into a Cell, and answers from the markup alone whether a cell holds or
 * shows anything. read_cell_value empties the cell, picks a branch by the type attribute and then
 * lets read_style attach the number format, which depends on the kind just set. Bad shared-string
 * indexes, numbers and types end in an Error that names the sheet part and the cell.
 */
#include "cell_value.h"

#include <charconv>

#include "shared_strings.h"
#include "styles.h"
#include "text_escape.h"

namespace xlsx {

namespace {

[[noreturn]] void missing_shared_string(const CellPlace& place, std::string_view index)
{
    throw Error(ErrorKind::bad_cell, place.describe() + ": shared string " + std::string(index) + " does not exist");
}

}  // namespace

std::string CellPlace::describe() const
{
    return part_name + " " + cell_name(row, column);
}

bool holds_value_or_formula(const CellMarkup& m)
{
    if (m.has_formula)
        return true;
    if (m.type == "inlineStr")
        return m.has_inline || m.has_value;
    if (!m.has_value)
        return false;
    // Text and error cells count even when their v element is empty; for the other types a v of
    // nothing but spaces is no value.
    return m.type == "str" || m.type == "e" || !xml::trim_space(m.value).empty();
}

bool has_cached_result(const CellMarkup& m)
{
    // An empty <v> of a number, as scripts write beside a formula, holds no result.
    return m.has_value && (m.type == "str" || m.type == "e" || !xml::trim_space(m.value).empty());
}

bool shows_something(const CellMarkup& m)
{
    if (m.has_formula)
        return !has_cached_result(m) || !(m.type == "str" && m.value.empty());
    if (m.type == "inlineStr")
        return m.has_inline ? !m.inline_text.empty() : m.has_value && !m.value.empty();
    if (!m.has_value)
        return false;
    if (m.type == "str")
        return !m.value.empty();
    return m.type == "e" || !xml::trim_space(m.value).empty();
}

void check_shared_string(const CellMarkup& m, const SharedStrings& strings, const CellPlace& place)
{
    // The type is not looked at here, so this is meant for cells of type "s" only.
    auto raw = xml::trim_space(m.value);
    if (!strings.has(parse_index(raw, [&] { return place.describe(); })))
        missing_shared_string(place, raw);
}

namespace {

// The number format of the cell's style: texts and dates show through it too ("@\"様\"",
// "yyyy/m/d"). A number's style decides what it shows, so one that cannot be read refuses the
// cell; for other cells it is read past, as it always was.
void read_style(const CellMarkup& m, const CellSources& sources, const CellPlace& place, Cell& cell)
{
    if (!m.has_style || !sources.styles)
        return;
    // Needs cell.kind to be set already: it chooses between the strict and the lenient reading of
    // the style index.
    const bool number = cell.kind == CellKind::number;
    const std::optional<std::uint32_t> style =
        number ? parse_index(m.style, [&] { return place.describe() + " style"; }) : parse_decimal(m.style);
    if (!style)
        return;
    cell.format = sources.styles->format_of(*style);
    cell.format_id = cell.format ? sources.styles->format_id_of(*style) : 0;
    if (number)
        cell.number_kind = sources.styles->kind_of(*style);
}

}  // namespace

void read_cell_value(const CellMarkup& m, const CellSources& sources, const CellPlace& place, Cell& cell)
{
    // Every field is reset first, since the early returns below would otherwise leave a reused
    // Cell with the previous cell's value.
    cell.kind = CellKind::none;
    cell.number_kind = NumberKind::plain;
    cell.format = nullptr;
    cell.format_id = 0;
    cell.date1904 = sources.date1904;
    cell.number = 0;
    cell.text.clear();
    if (m.type == "inlineStr") {
        if (m.has_inline || m.has_value) {
            cell.kind = CellKind::text;
            cell.text = decode_escapes(m.has_inline ? m.inline_text : m.value);
            read_style(m, sources, place, cell);
        }
        return;
    }
    if (!m.has_value)
        return;
    if (m.type == "str") {
        cell.kind = CellKind::text;
        cell.text = decode_escapes(m.value);
        read_style(m, sources, place, cell);
        return;
    }
    if (m.type == "e") {
        cell.kind = CellKind::error;
        // Unlike inline and formula texts, an error is kept as written, without decoding escapes,
        // and gets no number format.
        cell.text = m.value;
        return;
    }
    auto raw = xml::trim_space(m.value);
    if (raw.empty())
        return;
    if (m.type == "s") {
        // sources.strings must be set once a cell of type "s" turns up, whereas sources.styles may
        // be null.
        const std::string* text = sources.strings->at(parse_index(raw, [&] { return place.describe(); }));
        if (!text)
            missing_shared_string(place, raw);
        cell.kind = CellKind::text;
        cell.text = *text;
    } else if (m.type == "b") {
        cell.kind = CellKind::boolean;
        cell.number = xml::is_true(raw) ? 1 : 0;
    } else if (m.type == "d") {
        cell.kind = CellKind::iso_date;
        cell.text = std::string(raw);
    } else if (m.type.empty() || m.type == "n") {
        double number = 0;
        // from_chars takes no leading plus sign, so "+5" is read as "5"; a lone "+" leaves nothing
        // and is refused below.
        if (raw.front() == '+')
            raw.remove_prefix(1);
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
        // Comparing the end as well refuses a number with a tail, such as "12abc", of which
        // from_chars reads only the "12".
        if (ec != std::errc() || end != raw.data() + raw.size())
            throw Error(ErrorKind::bad_cell, place.describe() + ": \"" + std::string(raw) + "\" is not a number");
        cell.kind = CellKind::number;
        cell.number = number;
    } else {
        throw Error(ErrorKind::bad_cell, place.describe() + ": unknown cell type \"" + m.type + "\"");
    }
    // Booleans keep the plain defaults set above, as their style is not read.
    if (cell.kind != CellKind::boolean)
        read_style(m, sources, place, cell);
}

}  // namespace xlsx
