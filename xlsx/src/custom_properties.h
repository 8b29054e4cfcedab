#pragma once

#include <map>
#include <string>
#include <string_view>

#include "zip_package.h"

// The workbook's custom document properties (docProps/custom.xml): named values that spreadsheet
// programs keep with the file and show in its properties, which a program may use to remember
// what it wrote. Not part of the library's interface.
namespace xlsx {

// The part holding the custom properties, named by the package's relationships; empty when none.
std::string custom_properties_part(const Package& package, const std::string& label);

// The properties of the part `xml` whose names begin with `prefix`, their values as text.
std::map<std::string, std::string> read_custom_properties(std::string_view xml, const std::string& part_name,
                                                          std::string_view prefix);

// The parts to replace (or add) so that the package holds `values` as text properties, every
// other property kept as it was: the properties part, and where there was none, the package's
// relationships and content types that name it.
std::map<std::string, std::string> custom_properties_written(const Package& package, const std::string& label,
                                                             const std::map<std::string, std::string>& values);

}  // namespace xlsx
