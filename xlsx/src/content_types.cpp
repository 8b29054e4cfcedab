/*
 * Drops the Override entry of one part from the content types; Default entries stay, even if they
 * cover that part's extension.
 */
#include "content_types.h"

#include "relationships.h"
#include "xml.h"
#include "zip_package.h"

namespace xlsx {

std::string content_types_without(std::string_view xml, const std::string& where, std::string_view part)
{
    return remove_child_elements(xml, where, [&](std::string_view qname, const xml::Attributes& attrs) {
        return xml::local_name(qname) == "Override" && same_part_name(attrs.get("PartName").value_or(""), part);
    });
}

}  // namespace xlsx
