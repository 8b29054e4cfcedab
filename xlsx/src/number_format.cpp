/*
 * Shows a number or a text as a parsed format code asks. Rendering a number first picks one
 * section, by condition or by sign, and then passes it to the date or number renderer; text goes
 * through the text section. Without parsed code a format behaves as General.
 */
#include "xlsx/number_format.h"

#include <algorithm>
#include <cmath>

#include "format_code.h"
#include "format_render.h"

// Which section of a format shows a value, and with which sign.
namespace xlsx {

namespace {

using format_code::Condition;
using format_code::FormatCode;
using format_code::Section;

// A section without a condition takes every number, so in a conditional format it catches what the
// sections before it left.
bool matches(const Section& s, double v)
{
    const double c = s.condition_value;
    switch (s.condition) {
    case Condition::less: return v < c;
    case Condition::less_equal: return v <= c;
    case Condition::greater: return v > c;
    case Condition::greater_equal: return v >= c;
    case Condition::not_equal: return v != c;
    case Condition::equal: return v == c;
    case Condition::none: return true;
    }
    return true;
}

// The section that shows `value`, and whether it needs a minus sign of its own; nullptr where
// no section's condition holds.
const Section* section_for(const std::vector<Section>& sections, double value, bool& minus)
{
    // One condition anywhere makes the whole format go by first match, in order, instead of by
    // sign.
    const bool conditional =
        std::any_of(sections.begin(), sections.end(), [](const Section& s) { return s.condition != Condition::none; });
    const std::size_t count = sections.size();
    if (conditional) {
        const Section* chosen = nullptr;
        for (std::size_t i = 0; i < count && !chosen; ++i) {
            if (matches(sections[i], value))
                chosen = &sections[i];
        }
        if (!chosen)
            return nullptr;
        // A section made for negative numbers shows them without their sign.
        const bool for_negatives = (chosen->condition == Condition::less || chosen->condition == Condition::less_equal) &&
                                   chosen->condition_value <= 0;
        // With a first section for values above 100 and a plain second one, -5 lands in the second
        // and shows as 5.
        const bool second_without_condition = chosen == &sections.front() + 1 && chosen->condition == Condition::none;
        minus = value < 0 && !for_negatives && !second_without_condition;
        return chosen;
    }
    // Only a single section can meet a negative number here, and it then needs the minus sign.
    if (count == 1 || value > 0 || (count == 2 && value == 0)) {
        minus = value < 0;
        return &sections[0];
    }
    minus = false;
    // Zero gets here only with three or more sections, so index 2 exists. NaN would get here too,
    // but render keeps it out.
    return value < 0 ? &sections[1] : &sections[2];
}

}  // namespace

NumberFormat NumberFormat::parse(std::string_view code)
{
    NumberFormat format;
    format.code_ = std::make_shared<const FormatCode>(format_code::parse_format_code(code));
    // Copied, because the view's characters may not outlive the call.
    format.source_ = std::string(code);
    return format;
}

bool NumberFormat::is_general() const
{
    // Tests the pointer first; callers rely on this check before they dereference code_.
    return !code_ || code_->general;
}

NumberKind NumberFormat::kind() const
{
    return code_ ? code_->kind : NumberKind::plain;
}

std::optional<std::string> NumberFormat::render(double value, bool date1904) const
{
    // A format with only a text section shows numbers as General does.
    if (is_general() || code_->numeric.empty() || !std::isfinite(value))
        return format_general(value);
    bool minus = false;
    const Section* chosen = section_for(code_->numeric, value, minus);
    // With a lone section for values above 100, the number 5 shows as empty text.
    if (!chosen)
        return std::string();
    // Dates get the signed value, and the minus flag is not used.
    if (chosen->is_date)
        return format_code::render_date(*chosen, value, date1904);
    // The sign travels apart from the digits: -5 goes in as 5 with minus set, or without it where
    // the section stands for negatives.
    return format_code::render_number(*chosen, std::fabs(value), minus);
}

std::string NumberFormat::render_text(std::string_view text) const
{
    if (is_general() || code_->text.empty())
        return std::string(text);
    return format_code::render_text(code_->text.front(), text);
}

}  // namespace xlsx
