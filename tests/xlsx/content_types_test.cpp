/*
 * Checks that dropping one part's Override entry from a package's content-types XML leaves the
 * rest of the text exactly as it was.
 */
#include "content_types.h"

#include <gtest/gtest.h>

TEST(ContentTypes, TheEntryForAPartGoesWhateverItsCase)
{
    const std::string types =
        R"(<?xml version="1.0"?>)"
        "\n"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="a"/>)"
        "\n  "
        R"(<Override PartName="/XL/calcChain.xml" ContentType="b"/>)"
        R"(</Types>)";
    // The line break and indent before the dropped entry remain.
    const std::string expected =
        R"(<?xml version="1.0"?>)"
        "\n"
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="a"/>)"
        "\n  "
        R"(</Types>)";
    // The part is named without a leading slash and still matches /XL/calcChain.xml.
    EXPECT_EQ(xlsx::content_types_without(types, "[Content_Types].xml", "xl/calcchain.xml"), expected);
    // A part without an entry changes nothing.
    EXPECT_EQ(xlsx::content_types_without(types, "[Content_Types].xml", "xl/styles.xml"), types);
}
