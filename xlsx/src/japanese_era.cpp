/*
 * Turns a civil date into its Japanese era by setting one ICU calendar to that day and reading
 * back the era index and the year. The index then picks the era's name and initial from ICU's
 * symbol tables. Calendar and symbols are built once, at the first call, and shared by later ones;
 * if either failed to load, each call returns an empty era.
 */
#include "japanese_era.h"

#include <chrono>
#include <memory>
#include <mutex>

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/timezone.h>

#include "xlsx/locale_data.h"

namespace xlsx {

namespace {

struct EraCalendar {
    EraCalendar()
    {
        // Must precede the ICU calls below, which look up locale data.
        ensure_locale_data();
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale japanese("ja_JP@calendar=japanese");
        // The calendar adopts the zone it is given, so it gets a clone of ICU's shared GMT object.
        calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), japanese, status));
        if (U_FAILURE(status))
            calendar.reset();
        // ICU calls do nothing when handed a failed status, so it is cleared between the two.
        status = U_ZERO_ERROR;
        symbols = std::make_unique<icu::DateFormatSymbols>(japanese, "japanese", status);
        if (U_FAILURE(status))
            symbols.reset();
    }

    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormatSymbols> symbols;
    std::mutex lock;  // an ICU calendar keeps the date it was last given
};

EraCalendar& era_calendar()
{
    static EraCalendar shared;
    return shared;
}

std::string utf8(const icu::UnicodeString& text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

JapaneseEra japanese_era(int year, unsigned month, unsigned day)
{
    using namespace std::chrono;
    EraCalendar& era = era_calendar();
    if (!era.calendar || !era.symbols)
        return {};
    const sys_days date{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}};
    constexpr double ms_per_day = 86'400'000.0;
    // Held across setTime and both reads, so no other thread's date can come between them.
    std::lock_guard<std::mutex> hold(era.lock);
    UErrorCode status = U_ZERO_ERROR;
    // Midnight GMT matches the calendar's zone, so the day doesn't shift: 2019-05-01 is day 18017,
    // or 1556668800000 ms.
    era.calendar->setTime(static_cast<double>(date.time_since_epoch().count()) * ms_per_day, status);
    const std::int32_t index = era.calendar->get(UCAL_ERA, status);
    const std::int32_t era_year = era.calendar->get(UCAL_YEAR, status);
    if (U_FAILURE(status))
        return {};
    std::int32_t count = 0;
    const icu::UnicodeString* names = era.symbols->getEraNames(count);
    std::int32_t narrow_count = 0;
    const icu::UnicodeString* initials = era.symbols->getNarrowEras(narrow_count);
    if (index < 0 || index >= count || index >= narrow_count)
        return {};
    return JapaneseEra{utf8(names[index]), utf8(initials[index]), era_year};
}

}  // namespace xlsx
