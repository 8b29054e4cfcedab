#pragma once

#include <string>

#include "store/store_error.h"
#include "xlsx/error.h"

// How the store's layers report a failure: one StoreError, naming the data file and the cause.
namespace store {

// A failure of the data file at `step`, for `cause`; `path` is the folder or lock file the cause names.
StoreError data_file_error(Step step, Cause cause, const std::string& detail = {}, const std::string& path = {});

// `e` as the store reports it: the cause the workbook's failure stands for, at `step`.
StoreError store_error(Step step, const xlsx::Error& e);

}  // namespace store
