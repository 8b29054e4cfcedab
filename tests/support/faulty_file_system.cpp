/*
 * Lets a test make chosen file calls fail while the rest reach an inner file system. Each call
 * that can fail asks the fault first, and an answer from it is returned in place of the inner
 * call's result. Files made here are wrapped, so their later writes, syncs and closes ask the same
 * fault; the wrapper only refers to that fault, so a file must not outlive the file system that
 * made it. The unchecked variant builds on this to leave out the lock file and to answer every
 * second successful read of the data file from memory.
 */
#include "support/faulty_file_system.h"

#include "lease/data_file_lock.h"
#include "store/record_store.h"

namespace test_support {

namespace {

// Both separators count, so "a/b\c" gives "c". A path without one is returned whole, and a path
// ending in one gives an empty name.
std::string name_of(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A file made through a FaultyFileSystem: its calls go through the fault too.
class FaultyFile : public store::OpenFile {
public:
    FaultyFile(std::unique_ptr<store::OpenFile> inner, std::string path, const FaultyFileSystem::Fault& fault)
        : inner_(std::move(inner)), path_(std::move(path)), fault_(fault)
    {
    }
    store::FsResult write(std::string_view bytes) override
    {
        // The fault is tested before it is called because calling an empty std::function throws;
        // an empty fault means that nothing fails.
        if (auto failure = fault_ ? fault_(Call::write, path_) : std::nullopt)
            return *failure;
        return inner_->write(bytes);
    }
    store::FsResult rewrite(std::string_view bytes) override
    {
        if (auto failure = fault_ ? fault_(Call::rewrite, path_) : std::nullopt)
            return *failure;
        return inner_->rewrite(bytes);
    }
    store::FsResult sync() override
    {
        if (auto failure = fault_ ? fault_(Call::sync, path_) : std::nullopt)
            return *failure;
        return inner_->sync();
    }
    // Does not ask the fault: Call::info is raised only for a query by path.
    store::FsResult info(store::FileInfo& info) override { return inner_->info(info); }
    store::FsResult close() override
    {
        if (auto failure = fault_ ? fault_(Call::close, path_) : std::nullopt) {
            // The inner file is closed even when a failure is reported, so the test does not leave
            // it open; its own result is dropped.
            inner_->close();
            return *failure;
        }
        return inner_->close();
    }
    // For keep_attributes, which must hand the inner file system a file of its own making and not
    // this wrapper.
    store::OpenFile& inner() { return *inner_; }

private:
    std::unique_ptr<store::OpenFile> inner_;
    std::string path_;
    const FaultyFileSystem::Fault& fault_;
};

}  // namespace

// The inner file system is held by reference and must outlive this object.
FaultyFileSystem::FaultyFileSystem(Fault fault, store::FileSystem& inner) : fault_(std::move(fault)), inner_(inner)
{
}

store::FsResult FaultyFileSystem::info(const std::string& path, store::FileInfo& info)
{
    if (auto failure = fault_ ? fault_(Call::info, path) : std::nullopt)
        return *failure;
    return inner_.info(path, info);
}

store::FsResult FaultyFileSystem::read(const std::string& path, std::uint64_t limit, std::string& bytes, bool& too_large,
                                       const std::function<void()>& progress, bool refresh)
{
    if (auto failure = fault_ ? fault_(Call::read, path) : std::nullopt)
        return *failure;
    return inner_.read(path, limit, bytes, too_large, progress, refresh);
}

store::FsResult FaultyFileSystem::create(const std::string& path, std::unique_ptr<store::OpenFile>& file,
                                         store::NewFileAccess access, const std::string& replaces)
{
    if (auto failure = fault_ ? fault_(Call::create, path) : std::nullopt)
        return *failure;
    std::unique_ptr<store::OpenFile> made;
    const store::FsResult result = inner_.create(path, made, access, replaces);
    // The caller's pointer is set only on success, so a failed create leaves it as it was.
    if (result)
        file = std::make_unique<FaultyFile>(std::move(made), path, fault_);
    return result;
}

store::FsResult FaultyFileSystem::check_replaceable(const std::string& path)
{
    if (auto failure = fault_ ? fault_(Call::check_replaceable, path) : std::nullopt)
        return *failure;
    return inner_.check_replaceable(path);
}

store::FsResult FaultyFileSystem::keep_attributes(const std::string& original, store::OpenFile& file)
{
    if (auto failure = fault_ ? fault_(Call::keep_attributes, original) : std::nullopt)
        return *failure;
    // The cast is unchecked: `file` must have come from create of this class, since any other
    // OpenFile would be undefined behaviour.
    return inner_.keep_attributes(original, static_cast<FaultyFile&>(file).inner());
}

store::FsResult FaultyFileSystem::rename(const std::string& from, const std::string& to, bool replace)
{
    if (auto failure = fault_ ? fault_(Call::rename, to) : std::nullopt)
        return *failure;
    return inner_.rename(from, to, replace);
}

store::FsResult FaultyFileSystem::remove(const std::string& path)
{
    if (auto failure = fault_ ? fault_(Call::remove, path) : std::nullopt)
        return *failure;
    return inner_.remove(path);
}

store::FsResult FaultyFileSystem::create_directory(const std::string& path)
{
    if (auto failure = fault_ ? fault_(Call::create_directory, path) : std::nullopt)
        return *failure;
    return inner_.create_directory(path);
}

store::FsResult FaultyFileSystem::list(const std::string& directory, std::vector<std::string>& names)
{
    if (auto failure = fault_ ? fault_(Call::list, directory) : std::nullopt)
        return *failure;
    return inner_.list(directory, names);
}

UncheckedFileSystem::UncheckedFileSystem(Fault fault, bool without_lock)
    : FaultyFileSystem([fault, without_lock](Call call, const std::string& path) -> std::optional<store::FsResult> {
          // Tested before the given fault, which is therefore not asked about making the lock file
          // when `without_lock` is set.
          if (without_lock && call == Call::create && is_lock_file(path))
              return fails_with(store::FsError::unsupported);
          return fault ? fault(call, path) : std::nullopt;
      })
{
}

store::FsResult UncheckedFileSystem::read(const std::string& path, std::uint64_t limit, std::string& bytes,
                                          bool& too_large, const std::function<void()>& progress, bool refresh)
{
    // Only the last part of the path is compared, so files of this name in different folders would
    // share the one remembered content.
    if (name_of(path) != store::EXCEL_FILE)
        return FaultyFileSystem::read(path, limit, bytes, too_large, progress, refresh);
    // If the disk holds A and then B, the first read gives A and remembers it, the second gives A
    // again, and the third goes to the disk and gives B. The remembered answer passes by the
    // fault, the limit and the progress callback.
    if (loaded_) {
        bytes = std::move(*loaded_);
        // Moving the string out leaves the optional set, so without this reset the next read would
        // not go back to the disk.
        loaded_.reset();
        too_large = false;
        return {};
    }
    const store::FsResult result = FaultyFileSystem::read(path, limit, bytes, too_large, progress, refresh);
    // A failed read remembers nothing, so the next one tries the disk again.
    if (result)
        loaded_ = bytes;
    return result;
}

store::FsResult fails_with(store::FsError error)
{
    return {error, "failure made by the test"};
}

bool is_new_data_file(const std::string& path)
{
    return store::is_temporary_name(name_of(path), "." + std::string(store::EXCEL_FILE));
}

bool is_lock_file(const std::string& path)
{
    return name_of(path) == store::lock_file_name(store::EXCEL_FILE);
}

}  // namespace test_support
