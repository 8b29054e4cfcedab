// The register on a FAT-formatted stick: no hard links, no permission bits, no owners. The
// filesystem is a real FAT image mounted in user space.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "store/record_store.h"
#include "support/fuse_mount.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"

namespace {

namespace fs = std::filesystem;

// The text of every cell of the workbook's first sheet and its shared strings, as the test's own
// zip reader finds them.
std::string workbook_text(const std::string& bytes)
{
    std::string text;
    for (const auto& [name, entry] : test_support::read_zip(bytes)) {
        // Takes the raw XML of each part under xl/worksheets/ along with the shared strings, so a
        // text is found whether its cell holds it directly or refers to the shared table.
        if (name.starts_with("xl/worksheets/") || name == "xl/sharedStrings.xml")
            text += entry.content;
    }
    return text;
}

}  // namespace

TEST(FatFilesystem, AFreshFolderOnAFatStickHoldsARegister)
{
    // An empty result means both tools are there; otherwise the test is skipped, not failed, and
    // says what is missing.
    const std::string missing = test_support::fuse_missing({"fusefat", "mkfs.vfat"});
    if (!missing.empty())
        GTEST_SKIP() << "no FAT filesystem can be mounted: " << missing;
    const fs::path previous = fs::current_path();
    test_support::TempDir root;
    const fs::path image = root.path() / "stick.img";
    std::ofstream(image).close();
    // resize_file needs an existing file, hence the empty one made first. 32 << 20 is 33,554,432
    // bytes, the 32 MiB that mkfs.vfat then formats.
    fs::resize_file(image, 32 << 20);
    ASSERT_EQ(std::system(("mkfs.vfat -F 32 '" + image.string() + "' >/dev/null 2>&1").c_str()), 0);
    {
        test_support::FuseMount stick("fusefat -o rw+ '" + image.string() + "' '" + (root.path() / "stick").string() + "'",
                                      root.path() / "stick");
        ASSERT_TRUE(stick.mounted()) << "fusefat could not mount the image";
        const fs::path folder = stick.path() / "meibo";
        fs::create_directory(folder);
        // Locals are destroyed in reverse order, so this leaves the mounted folder before stick is
        // destroyed, even when an ASSERT returns early. A working directory inside the mount would
        // keep it busy.
        struct Back {
            fs::path to;
            ~Back() { fs::current_path(to); }
        } back{previous};
        fs::current_path(folder);

        test_support::ensure_data_file();
        const int first = test_support::register_record({"2026-12-24", "", "山田 太郎", "東京都", "千代田区", "男性", "0312"});
        const int second = test_support::register_record({"", "", "鈴木", "大阪府", "", "女性", "06"});
        const auto found = test_support::find_record(std::to_string(first));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ((*found)[2], "山田 太郎");
        // Changes the second record's prefecture from 大阪府 to 京都府, so the old text must be gone
        // from both the listing and the saved XML.
        ASSERT_TRUE(test_support::update_record(std::to_string(second), {"令和8年", "", "鈴木 花子", "京都府", "", "女性", "075"}));
        EXPECT_EQ(test_support::list_all(),
                  "日付\tID\t氏名\t都道府県\t市町村\t性別\t電話番号\n"
                  "2026-12-24\t" + std::to_string(first) + "\t山田 太郎\t東京都\t千代田区\t男性\t0312\n"
                  "令和8年\t" + std::to_string(second) + "\t鈴木 花子\t京都府\t\t女性\t075\n");
        // After two registrations and an update, no temporary file may remain beside the register.
        EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{"data.xlsx"});

        // Looks into the saved bytes without the store's own reading, so an error that its writing
        // and reading share would still show.
        const std::string text = workbook_text(test_support::read_file("data.xlsx"));
        for (const char* expected : {"電話番号", "山田 太郎", "鈴木 花子", "令和8年", "075"})
            EXPECT_NE(text.find(expected), std::string::npos) << expected;
        EXPECT_EQ(text.find("大阪府"), std::string::npos);
    }
    // Unmounted: what was written is on the image itself.
    EXPECT_FALSE(fs::exists(root.path() / "stick" / "meibo"));
}
