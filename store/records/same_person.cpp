#include "store/record.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "xlsx/locale_data.h"

namespace store {

namespace {

// Columns of `record` besides the ID and the name.
constexpr std::size_t other_fields[] = {0, 3, 4, 5, 6};
constexpr std::size_t name_column = 2;
// That many of the other fields differing makes the row someone else's.
constexpr int other_fields_for_another_person = 4;

// `text` as a name is compared: in NFKC (full-width letters and spaces as their usual forms),
// without white space. Undecodable bytes become U+FFFD.
std::u16string name_key(const std::string& text)
{
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t length = 0;
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    std::u16string utf16(static_cast<std::size_t>(length), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(utf16.data()), length, nullptr, text.data(),
                         static_cast<std::int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return utf16;

    // NFKC's data, which the Windows build reads from a file beside the program.
    xlsx::ensure_locale_data();
    const UNormalizer2* nfkc = unorm2_getNFKCInstance(&status);
    std::u16string normal;
    if (U_SUCCESS(status)) {
        const auto* source = reinterpret_cast<const UChar*>(utf16.data());
        const std::int32_t needed = unorm2_normalize(nfkc, source, length, nullptr, 0, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status)) {
            status = U_ZERO_ERROR;
            normal.resize(static_cast<std::size_t>(needed));
            unorm2_normalize(nfkc, source, length, reinterpret_cast<UChar*>(normal.data()), needed, &status);
        }
    }
    if (U_FAILURE(status))
        normal = utf16;

    std::u16string key;
    key.reserve(normal.size());
    const auto* units = reinterpret_cast<const UChar*>(normal.data());
    const auto count = static_cast<std::int32_t>(normal.size());
    for (std::int32_t i = 0; i < count;) {
        const std::int32_t start = i;
        UChar32 c;
        U16_NEXT(units, i, count, c);
        if (!u_isUWhiteSpace(c))
            key.append(normal, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return key;
}

}  // namespace

bool is_other_person(const record& shown, const record& now)
{
    if (shown[name_column] != now[name_column] && name_key(shown[name_column]) != name_key(now[name_column]))
        return true;
    int differing = 0;
    for (std::size_t column : other_fields) {
        if (shown[column] != now[column])
            ++differing;
    }
    return differing >= other_fields_for_another_person;
}

}  // namespace store
