#pragma once

#include <cstddef>
#include <string_view>

// Where the quoted and bracketed parts of a formula's text end, which no cell reference is in.
namespace xlsx {

// One past the quote closing the text or sheet name quoted at f[i], where doubled quotes stand
// for one; the formula's end when it is not closed.
inline std::size_t quoted_end(std::string_view f, std::size_t i)
{
    const char quote = f[i];
    for (std::size_t j = i + 1; j < f.size(); ++j) {
        if (f[j] != quote)
            continue;
        if (j + 1 < f.size() && f[j + 1] == quote) {
            ++j;
            continue;
        }
        return j + 1;
    }
    return f.size();
}

// One past the bracket closing the structured reference at f[i] ("[@氏名]",
// "T[[#This Row],[B2]]"), whose column names are no cell references; "'" escapes the
// character after it.
inline std::size_t bracketed_end(std::string_view f, std::size_t i)
{
    int depth = 0;
    for (std::size_t j = i; j < f.size(); ++j) {
        if (f[j] == '\'' && j + 1 < f.size())
            ++j;
        else if (f[j] == '[')
            ++depth;
        else if (f[j] == ']' && --depth == 0)
            return j + 1;
    }
    return f.size();
}

}  // namespace xlsx
