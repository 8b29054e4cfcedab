#include "save/data_file.h"

#include <optional>

#include "errors/errors.h"
#include "records/sheet_records.h"
#include "store/record.h"

namespace store {

namespace {

// The loader refuses larger files; those are left to it to report.
constexpr std::uint64_t largest_read = 512ull << 20;

// Loads by the workbook loader, which names what is wrong with a file that cannot be read.
xlsx::Workbook load_by_name()
{
    try {
        return xlsx::Workbook::load_file(EXCEL_FILE, sheet_starts_with_header_row);
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
}

// The data file, read as it is now (not as a caching mount last saw it); nullopt for what the
// loader should name: missing, a folder, unreadable or too large.
std::optional<LoadedFile> read_for_change(FileSystem& fs, DataFileLock* lock)
{
    CurrentFile file = read_current_file(fs, EXCEL_FILE, largest_read, [lock] {
        if (lock)
            lock->keep_alive();
    });
    // A pipe or device is never opened for reading: that would wait for a writer forever.
    if (file.error == FsError::not_regular)
        throw data_file_error(Step::read, Cause::not_a_regular_file);
    if (file.error == FsError::folder_missing)
        throw data_file_error(Step::read, Cause::folder_missing, file.detail, locate_data_file(fs).directory);
    if (file.error == FsError::in_use)
        throw data_file_error(Step::read, Cause::held_open_unreadable, file.detail);
    if (file.error != FsError::none || file.too_large)
        return std::nullopt;
    const ContentFingerprint fingerprint = fingerprint_of(file.bytes);
    try {
        return LoadedFile{xlsx::Workbook::load_bytes(std::move(file.bytes), EXCEL_FILE, sheet_starts_with_header_row),
                          fingerprint};
    } catch (const xlsx::Error& e) {
        throw store_error(Step::read, e);
    }
}

}  // namespace

xlsx::Workbook load(FileSystem& fs)
{
    if (std::optional<LoadedFile> loaded = read_for_change(fs, nullptr))
        return std::move(loaded->workbook);
    return load_by_name();
}

LoadedFile load_for_change(FileSystem& fs, DataFileLock* lock)
{
    // Read here rather than by the workbook loader to keep the loaded bytes' fingerprint. What
    // cannot be read so is left to the loader, which names what is wrong with it.
    if (std::optional<LoadedFile> loaded = read_for_change(fs, lock))
        return std::move(*loaded);
    load_by_name();
    if (std::optional<LoadedFile> loaded = read_for_change(fs, lock))
        return std::move(*loaded);
    throw data_file_error(Step::read, Cause::unreadable);
}

namespace {

std::string bytes_of(const xlsx::Workbook& workbook)
{
    try {
        return workbook.to_bytes();
    } catch (const xlsx::Error& e) {
        throw store_error(Step::write, e);
    }
}

}  // namespace

void save(FileSystem& fs, const xlsx::Workbook& workbook)
{
    replace_file(fs, EXCEL_FILE, bytes_of(workbook));
}

bool save_if_unchanged(FileSystem& fs, const LoadedFile& loaded, DataFileLock& lock)
{
    return replace_file_if_unchanged(fs, EXCEL_FILE, bytes_of(loaded.workbook), loaded.fingerprint, lock);
}

}  // namespace store
