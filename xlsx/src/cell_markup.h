#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xlsx/cell_reference.h"
#include "xlsx/decimal.h"
#include "xlsx/error.h"
#include "xml.h"

// What the cell reader collects: a <c> element's markup as written, and how the start tags of
// rows and cells are read. Not part of the library's interface.
namespace xlsx {

// A cell's markup as written, from which its value is read.
struct CellMarkup {
    std::string type;   // the t attribute
    std::string style;  // the s attribute
    bool has_style = false;
    bool has_formula = false;  // an <f> element
    bool has_value = false;    // a <v> element
    bool has_inline = false;   // an <is> element
    std::string value;         // the text of <v>
    std::string inline_text;   // the texts of <is>, phonetic runs left out
};

// A count or index written as decimal digits; `what` names it in the error, and is only
// called for one.
template <class Describe>
std::uint32_t parse_index(std::string_view text, Describe what)
{
    auto value = parse_decimal(text);
    if (!value)
        throw Error(ErrorKind::bad_cell, what() + ": \"" + std::string(text) + "\" is not a valid number");
    return *value;
}

// A <row> start tag's number: its r attribute, else `assumed`.
inline std::uint32_t read_row_number(const xml::Attributes& attrs, std::uint32_t assumed, const std::string& part_name)
{
    std::uint32_t number = assumed;
    if (auto r = attrs.get("r"))
        number = parse_index(*r, [&] { return part_name + " row"; });
    if (number == 0 || number > max_rows)
        throw Error(ErrorKind::bad_cell, part_name + ": row " + std::to_string(number) + " is beyond the sheet");
    return number;
}

// A <c> start tag: the cell's column (its r attribute, else the one after `previous_column`),
// type and style.
struct CellTag {
    std::uint32_t column = 0;
    std::optional<std::string_view> type, style;
};

inline CellTag read_cell_tag(const xml::Attributes& attrs, std::uint32_t previous_column, const std::string& part_name)
{
    // One pass over the attributes: this runs for every cell of the sheet.
    CellTag tag;
    std::optional<std::string_view> r;
    attrs.for_each([&](std::string_view qname, std::string_view value) {
        // The names wanted have one letter: most names are told apart by their size alone.
        std::string_view name = qname.size() == 1 ? qname : xml::local_name(qname);
        if (name.size() != 1)
            return;
        if (name[0] == 'r')
            r = value;
        else if (name[0] == 't')
            tag.type = value;
        else if (name[0] == 's')
            tag.style = value;
    });
    tag.column = previous_column + 1;
    if (r) {
        auto ref = parse_cell_reference(*r);
        if (!ref)
            throw Error(ErrorKind::bad_cell, part_name + ": \"" + std::string(*r) + "\" is not a cell on the sheet");
        tag.column = ref->column;
    }
    if (tag.column > max_columns)
        throw Error(ErrorKind::bad_cell, part_name + ": a cell lies beyond column XFD");
    return tag;
}

// Collects a cell's markup from the parser's events between <c ...> and </c>. `level` is 1 for
// the cell's children, 2 and more below them; <f> is the caller's to handle.
class CellMarkupCollector {
public:
    // Starts a cell, reusing `markup`'s storage.
    void start(CellMarkup& markup, const CellTag& tag)
    {
        markup_ = &markup;
        markup.type = tag.type.value_or("");
        markup.has_style = tag.style.has_value();
        markup.style = tag.style.value_or("");
        markup.has_formula = markup.has_value = markup.has_inline = false;
        markup.value.clear();
        markup.inline_text.clear();
        in_value_ = in_inline_text_ = in_phonetic_ = false;
    }

    void start_element(std::string_view name, int level)
    {
        if (level == 1) {
            if (name == "v") {
                in_value_ = true;
                markup_->has_value = true;
            } else if (name == "is") {
                markup_->has_inline = true;
            }
        } else if (name == "rPh") {
            // <is><t>, <is><r><t>; phonetic runs are skipped.
            in_phonetic_ = true;
        } else if (name == "t" && !in_phonetic_) {
            in_inline_text_ = true;
        }
    }

    void end_element(std::string_view name, int level)
    {
        if (level == 1) {
            if (name == "v")
                in_value_ = false;
        } else if (name == "rPh") {
            in_phonetic_ = false;
        } else if (name == "t") {
            in_inline_text_ = false;
        }
    }

    // False when the text is not part of the markup collected.
    bool characters(std::string_view text)
    {
        if (in_value_)
            markup_->value.append(text);
        else if (in_inline_text_)
            markup_->inline_text.append(text);
        else
            return false;
        return true;
    }

private:
    CellMarkup* markup_ = nullptr;
    bool in_value_ = false, in_inline_text_ = false, in_phonetic_ = false;
};

}  // namespace xlsx
