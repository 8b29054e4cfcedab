#include "styles.h"

#include <string>

#include <gtest/gtest.h>

#include "xlsx/error.h"

using xlsx::NumberKind;
using xlsx::Styles;

namespace {

const std::string part = "xl/styles.xml";

}  // namespace

TEST(Styles, KindOfEachCellStyle)
{
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
  <numFmts count="3">
    <numFmt numFmtId="164" formatCode="yyyy/m/d"/>
    <numFmt numFmtId="165" formatCode="h:mm;@"/>
    <numFmt numFmtId="14" formatCode="0.00"/>
  </numFmts>
  <cellStyleXfs count="1"><xf numFmtId="22"/></cellStyleXfs>
  <cellXfs count="8">
    <xf numFmtId="0" fontId="0" xfId="0"/>
    <xf numFmtId="164" xfId="0" applyNumberFormat="1"/>
    <xf numFmtId="165"/>
    <xf numFmtId="22"><alignment horizontal="left"/></xf>
    <xf numFmtId="14"/>
    <xf numFmtId="166"/>
    <xf/>
    <xf numFmtId="abc"/>
    <xf numFmtId="20"/>
  </cellXfs>
  <cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>
  <dxfs count="1"><dxf><numFmt numFmtId="166" formatCode="yyyy"/></dxf></dxfs>
</styleSheet>)";
    const Styles styles = Styles::parse(xml, part);
    EXPECT_EQ(styles.kind_of(0), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(1), NumberKind::date);       // custom code
    EXPECT_EQ(styles.kind_of(2), NumberKind::time);
    EXPECT_EQ(styles.kind_of(3), NumberKind::date_time);  // built-in
    EXPECT_EQ(styles.kind_of(4), NumberKind::plain);      // a custom code overrides built-in 14
    EXPECT_EQ(styles.kind_of(5), NumberKind::plain);      // a differential format's numFmt is not a definition
    EXPECT_EQ(styles.kind_of(6), NumberKind::plain);      // no numFmtId: General
    EXPECT_EQ(styles.kind_of(7), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(8), NumberKind::time);
    EXPECT_EQ(styles.kind_of(9), NumberKind::plain);  // past the last style
    EXPECT_EQ(styles.kind_of(4'000'000'000u), NumberKind::plain);
}

TEST(Styles, PrefixedStrictPartWithByteOrderMark)
{
    // The cell style xfs come first here: counting them would shift every index by two.
    const std::string xml = "\xEF\xBB\xBF" R"(<?xml version="1.0" encoding="UTF-8"?>
<x:styleSheet xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main">
  <x:cellStyleXfs count="2"><x:xf numFmtId="14"/><x:xf numFmtId="14"/></x:cellStyleXfs>
  <x:cellXfs count="3">
    <x:xf numFmtId="0"/>
    <x:xf numFmtId="170"/>
    <x:xf numFmtId="14"/>
  </x:cellXfs>
  <x:numFmts count="1"><x:numFmt numFmtId="170" formatCode="[h]:mm:ss"/></x:numFmts>
</x:styleSheet>)";
    const Styles styles = Styles::parse(xml, part);
    EXPECT_EQ(styles.kind_of(0), NumberKind::plain);
    EXPECT_EQ(styles.kind_of(1), NumberKind::time);  // defined after cellXfs, still found
    EXPECT_EQ(styles.kind_of(2), NumberKind::date);
    EXPECT_EQ(styles.kind_of(3), NumberKind::plain);
}

TEST(Styles, MalformedPartThrowsNamingThePart)
{
    const char* cases[] = {
        "<styleSheet><cellXfs><xf numFmtId=\"14\"></cellXfs></styleSheet>",
        "<styleSheet>",
        "",
    };
    for (const char* xml : cases) {
        try {
            Styles::parse(xml, part);
            ADD_FAILURE() << "no error for " << xml;
        } catch (const xlsx::Error& e) {
            EXPECT_EQ(e.kind(), xlsx::ErrorKind::malformed_xml) << xml;
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}
