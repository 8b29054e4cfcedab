/*
 * Builds a minimal one-sheet workbook as a zip package, from fixed XML texts and the parts a
 * caller supplies. new_package assembles the entries; new_workbook calls it with an empty sheet,
 * loads the result and writes the first row into that. The fixed texts refer to each other by part
 * name and relationship id, so renaming one means changing each text that mentions it as well as
 * the entry list.
 */
#include "xlsx/new_workbook.h"

#include "content_types.h"
#include "xlsx/workbook.h"
#include "zip_package.h"

namespace xlsx {

namespace {

// Leaves the Types element open for the optional override; the tail closes it. The relationship
// parts have no override of their own and get their type from the "rels" default.
constexpr const char* content_types_head =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)";
// Part names here start with a slash, while the entry names in new_package have none.
constexpr const char* shared_strings_content_type =
    R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)";
constexpr const char* content_types_tail =
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";

// The target is relative to the package root, hence the "xl/" that the workbook's own
// relationships leave out.
constexpr const char* package_relationships =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";

// The sheet's r:id must equal the id of the worksheet relationship in workbook_relationships_head.
constexpr const char* workbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<bookViews><workbookView activeTab="0"/></bookViews>)"
    R"(<sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets>)"
    R"(</workbook>)";

// Targets are relative to the workbook's folder: "styles.xml" is the entry "xl/styles.xml".
constexpr const char* workbook_relationships_head =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
// Ids must be unique within the relationships part, so this one continues after the head's rId1
// and rId2.
constexpr const char* shared_strings_relationship =
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)";
constexpr const char* workbook_relationships_tail = R"(</Relationships>)";

// Used when the caller gives no styles. Each count attribute has to match the number of elements
// inside it. Cells without a style index use the first entry of cellXfs, and spreadsheet programs
// reserve the first two fills for "none" and "gray125".
constexpr const char* styles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><name val="Calibri"/><family val="2"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

constexpr const char* empty_sheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    "\n"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetData/></worksheet>)";

}  // namespace

// The caller's parts go in as given, so style and shared string indexes in the sheet must fit the
// styles and strings passed with it.
std::string new_package(const NewWorkbookParts& parts)
{
    // Presence decides, not content: an optional holding an empty text still adds the part.
    const bool with_strings = parts.shared_strings.has_value();
    std::vector<std::pair<std::string, std::string>> entries = {
        {content_types_part, std::string(content_types_head) + (with_strings ? shared_strings_content_type : "") +
                                 content_types_tail},
        {"_rels/.rels", package_relationships},
        {"xl/workbook.xml", workbook},
        {"xl/_rels/workbook.xml.rels", std::string(workbook_relationships_head) +
                                           (with_strings ? shared_strings_relationship : "") +
                                           workbook_relationships_tail},
    };
    // Same flag as for the content type and the relationship above, so the three appear together
    // or not at all.
    if (with_strings)
        entries.emplace_back("xl/sharedStrings.xml", *parts.shared_strings);
    entries.emplace_back("xl/styles.xml", parts.styles.value_or(styles));
    entries.emplace_back("xl/worksheets/sheet1.xml", parts.sheet);
    return Package::create(entries);
}

std::string new_workbook(const std::vector<CellWrite>& first_row)
{
    // The first row goes in through the same writer as every later change.
    NewWorkbookParts parts;
    // Styles and shared strings stay unset, so the package gets the built-in stylesheet and no
    // shared strings part.
    parts.sheet = empty_sheet;
    Workbook book = Workbook::load_bytes(new_package(parts), "new workbook");
    // The active sheet is Sheet1, the only one the workbook text lists.
    book.active_sheet().write_cells(1, first_row);
    return book.to_bytes();
}

}  // namespace xlsx
