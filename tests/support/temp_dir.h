#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes a fresh temporary directory the working directory for as long as it lives.
class InTempDir {
public:
    InTempDir();
    ~InTempDir();
    const std::filesystem::path& path() const { return dir_.path(); }

private:
    std::filesystem::path previous_;
    TempDir dir_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// The workbooks saved by real spreadsheet programs.
std::filesystem::path fixture(const std::string& name);
std::vector<std::filesystem::path> all_fixtures();

// Removes `folder` and everything in it as another machine would, while it is a working directory
// here (which Windows itself refuses: it keeps working directories; under Wine, a Linux program
// removes it). False where that cannot be done, as on Windows itself.
bool remove_from_outside(const std::filesystem::path& folder);

// Every file name in `dir`, sorted.
std::vector<std::string> directory_listing(const std::filesystem::path& dir);

}  // namespace test_support
