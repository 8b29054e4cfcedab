#pragma once

#include <string>

namespace xlsx {

// A date in the Japanese calendar: its era's names and the year within the era.
struct JapaneseEra {
    std::string name;     // "令和"
    std::string initial;  // "R"
    int year = 0;         // 1 for the era's first year
};

// The era of the civil date `year`-`month`-`day` (proleptic Gregorian), from ICU's Japanese
// calendar; an empty name when ICU cannot tell.
JapaneseEra japanese_era(int year, unsigned month, unsigned day);

}  // namespace xlsx
