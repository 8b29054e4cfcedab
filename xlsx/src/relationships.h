#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "xml.h"

namespace xlsx {

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;

    // True when the type ends in "/" + `kind`, so transitional and Strict types both match.
    bool is(std::string_view kind) const;
};

std::vector<Relationship> parse_relationships(std::string_view xml, const std::string& part_name);

// "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels"; "" (the package) -> "_rels/.rels".
std::string relationships_part_of(std::string_view part);

// A target resolved against the part that holds the relationship, as a part name without
// the leading "/": ("xl/workbook.xml", "worksheets/sheet1.xml") -> "xl/worksheets/sheet1.xml".
std::string resolve_target(std::string_view source_part, std::string_view target);

// `xml` without the children of its root element that `matches` selects; all other bytes stay.
std::string remove_child_elements(std::string_view xml, const std::string& part_name,
                                  const std::function<bool(std::string_view qname, const xml::Attributes&)>& matches);

}  // namespace xlsx
