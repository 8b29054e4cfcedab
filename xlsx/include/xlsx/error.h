#pragma once

#include <stdexcept>
#include <string>

namespace xlsx {

// What went wrong while reading or writing a workbook; describe() gives one line per kind.
enum class ErrorKind {
    not_found,
    is_directory,
    unreadable,
    empty_file,
    not_a_zip,
    encrypted,
    damaged_zip,
    missing_part,
    malformed_xml,
    forbidden_dtd,
    not_a_worksheet,
    bad_cell,
    sheet_not_editable,
    sheet_out_of_order,
    sheet_full,
    too_large,
    write_failed,
};

const char* describe(ErrorKind kind);

// The one exception type of the workbook layer: a kind and a technical detail naming the part.
class Error : public std::runtime_error {
public:
    Error(ErrorKind kind, const std::string& detail);
    ErrorKind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    ErrorKind kind_;
    std::string detail_;
};

}  // namespace xlsx
