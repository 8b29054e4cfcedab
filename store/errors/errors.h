#pragma once

#include <string>

#include "store/store_error.h"
#include "xlsx/error.h"

// How the store's layers report a failure: one StoreError, naming the data file and the cause.
namespace store {

// A failure of the data file at `step`: what() is "data.xlsx: <cause>（<detail>）", cause() is `cause`.
StoreError data_file_error(Step step, const std::string& cause, const std::string& detail = {});

// `e` as the store reports it: the cause in the user's words, at `step`.
StoreError store_error(Step step, const xlsx::Error& e);

}  // namespace store
