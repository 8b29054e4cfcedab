/*
 * Checks that the strings in the table, and not the count its root declares, decide which indexes
 * exist: each case builds a one-part package in memory, then asks has() and at() about the same
 * index and expects the two to agree.
 */
#include "shared_strings.h"

#include <gtest/gtest.h>

#include "zip_package.h"

namespace {

// A table holding the strings "a", "b", "c", with `counts` as written on its root element.
std::string table(const std::string& counts)
{
    return R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")" + counts +
           "><si><t>a</t></si><si><r><t>b</t></r></si><si><t>c</t></si></sst>";
}

}  // namespace

TEST(SharedStrings, DeclaredCountIsOnlyAHint)
{
    struct Case {
        const char* counts;
        std::uint32_t index;
        bool exists;
    };
    const Case cases[] = {
        {R"( uniqueCount="3")", 2, true},
        {R"( uniqueCount="1")", 2, true},  // fewer declared than held: the strings there count
        {R"( uniqueCount="1")", 3, false},
        {R"( uniqueCount="0")", 0, true},
        {"", 2, true},
        {"", 3, false},
        {R"( uniqueCount="x")", 3, false},
    };
    for (const auto& c : cases) {
        xlsx::Package package(xlsx::Package::create({{"xl/sharedStrings.xml", table(c.counts)}}), "data.xlsx");
        xlsx::SharedStrings strings(package, "xl/sharedStrings.xml", "data.xlsx");
        EXPECT_EQ(strings.has(c.index), c.exists) << c.counts << " " << c.index;
        const std::string* text = strings.at(c.index);
        EXPECT_EQ(text != nullptr, c.exists) << c.counts << " " << c.index;
        // at() gives null for an index that does not exist, so the text is compared only when
        // there is one. The strings run in letter order: index 2 must give 'a' + 2, which is "c".
        if (text) {
            EXPECT_EQ(*text, std::string(1, static_cast<char>('a' + c.index)));
        }
    }
}
