#include "formula_blank.h"

#include <string>
#include <vector>

#include "xml.h"

namespace xlsx {

namespace {

bool equals_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 'a' + 'A') : a[i];
        if (x != b[i])
            return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text)
{
    return xml::trim_space(text);
}

// The arguments of `name(...)` when `text` is exactly that call; nullopt otherwise.
std::optional<std::vector<std::string_view>> call_arguments(std::string_view text, std::string_view name)
{
    text = trimmed(text);
    if (text.size() < name.size() + 2 || !equals_nocase(text.substr(0, name.size()), name) || text[name.size()] != '(' ||
        text.back() != ')')
        return std::nullopt;
    std::vector<std::string_view> arguments;
    int depth = 0;
    bool quoted = false;
    std::size_t start = name.size() + 1;
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            quoted = !quoted;  // a doubled quote inside a text closes and opens again
        } else if (quoted) {
            continue;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (depth == 0) {
                if (i != text.size() - 1)
                    return std::nullopt;  // "IF(a)+IF(b)": not one call
                arguments.push_back(trimmed(text.substr(start, i - start)));
                return arguments;
            }
            --depth;
        } else if (c == ',' && depth == 0) {
            arguments.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    return std::nullopt;
}

// "B5", "$B$5": one cell of the formula's own sheet.
std::optional<CellReference> single_cell(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || text.find_first_of("!:[") != std::string_view::npos)
        return std::nullopt;
    return parse_cell_reference(text);
}

// Whether the cell `reference` holds shows nothing; nullopt where that is not known.
std::optional<bool> is_empty(std::string_view reference, const ShowsAt& shows)
{
    auto cell = single_cell(reference);
    if (!cell)
        return std::nullopt;
    const std::optional<bool> showing = shows(*cell);
    if (!showing)
        return std::nullopt;
    return !*showing;
}

// The value of a test that compares a cell with the empty text (X="", ""=X, X<>"", LEN(X)=0);
// nullopt for any other test.
std::optional<bool> test_value(std::string_view test, const ShowsAt& shows)
{
    test = trimmed(test);
    const bool unequal = test.find("<>") != std::string_view::npos;
    const auto at = test.find(unequal ? "<>" : "=");
    if (at == std::string_view::npos)
        return std::nullopt;
    const std::string_view left = trimmed(test.substr(0, at)), right = trimmed(test.substr(at + (unequal ? 2 : 1)));
    std::optional<bool> empty;
    if (right == "\"\"")
        empty = is_empty(left, shows);
    else if (left == "\"\"")
        empty = is_empty(right, shows);
    else if (auto length = call_arguments(left, "LEN"); length && length->size() == 1 && right == "0")
        empty = is_empty(length->front(), shows);
    if (!empty)
        return std::nullopt;
    return unequal ? !*empty : *empty;
}

}  // namespace

bool yields_only_empty_text(std::string_view formula, const ShowsAt& shows)
{
    formula = trimmed(formula);
    if (!formula.empty() && formula.front() == '=')
        formula = trimmed(formula.substr(1));
    if (formula == "\"\"")
        return true;
    auto arguments = call_arguments(formula, "IF");
    if (!arguments || arguments->size() != 3)
        return false;
    const std::optional<bool> test = test_value((*arguments)[0], shows);
    if (!test)
        return false;
    return yields_only_empty_text((*arguments)[*test ? 1 : 2], shows);
}

}  // namespace xlsx
