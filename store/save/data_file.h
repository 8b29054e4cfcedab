#pragma once

#include "lease/data_file_lock.h"
#include "save/file_replace.h"
#include "store/file_system.h"
#include "xlsx/workbook.h"

// The data file read and written as a whole workbook, crash-safely.
namespace store {

// Loads the data file afresh. Every action uses the same sheet of it: the active sheet, or,
// when that does not start with HEADER_ROW and exactly one other worksheet does, that one, so
// that a register whose owner left a memo sheet active is still the register.
xlsx::Workbook load(FileSystem& file_system);

// The data file loaded for a change, with the fingerprint of the bytes it was loaded from.
struct LoadedFile {
    xlsx::Workbook workbook;
    ContentFingerprint fingerprint;
};
// `lock`, when given, is kept alive while the file is read.
LoadedFile load_for_change(FileSystem& file_system, DataFileLock* lock);

// Writes the workbook back over the data file, crash-safely.
void save(FileSystem& file_system, const xlsx::Workbook& workbook);

// Writes the workbook back over the data file only while the file still holds what it was
// loaded from and `lock` is still this copy's; returns false, writing nothing, when another
// program changed the file meanwhile or another copy took the lock over.
bool save_if_unchanged(FileSystem& file_system, const LoadedFile& loaded, DataFileLock& lock);

}  // namespace store
