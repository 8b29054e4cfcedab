// A sync client left conflict copies of data.xlsx beside it: the next action asks once whether to
// merge them, then about each record the copy holds otherwise, each with its default.
#include <filesystem>
#include <string>
#include <vector>

#include <QLineEdit>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "support/zip_util.h"
#include "sync/conflict_copies.h"
#include "ui/conflict_copies_question.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include "ui_test_support.h"
#include "xlsx/native_path.h"

namespace {

namespace fs = std::filesystem;
using ui_test::BoxAnswerer;
using ui_test::file_bytes;

const char* const copy_name = "data.sync-conflict-20260107-101500-ABCDEF7.xlsx";

const store::record yamada = {"2026/1/5", "101", "山田太郎", "東京都", "港区", "男性", "03-1111"};
const store::record sato = {"2026/1/6", "102", "佐藤花子", "東京都", "新宿区", "女性", "03-2222"};
const store::record sato_moved = {"2026/2/1", "102", "佐藤花子", "大阪府", "北区", "女性", "03-2222"};
const store::record suzuki = {"2026/1/7", "103", "鈴木一郎", "京都府", "左京区", "男性", "075-333"};
const store::record tanaka = {"2026/1/7", "103", "田中次郎", "北海道", "札幌市", "男性", "011-444"};

std::string register_of(const std::vector<store::record>& records)
{
    std::vector<std::vector<std::string>> rows{{store::HEADER_ROW.begin(), store::HEADER_ROW.end()}};
    for (const auto& r : records)
        rows.emplace_back(r.begin(), r.end());
    return test_support::workbook_of_rows(rows);
}

std::string listing_of(const std::vector<store::record>& records)
{
    std::string listing = ui_test::header_line();
    for (const auto& r : records) {
        for (std::size_t i = 0; i < r.size(); ++i)
            listing += r[i] + (i + 1 < r.size() ? "\t" : "\n");
    }
    return listing;
}

class ConflictCopiesTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // A folder Syncthing keeps, where copies are looked for before every action.
        std::filesystem::create_directory(".stfolder");
        test_support::write_file(store::EXCEL_FILE, register_of({yamada, sato, tanaka}));
        test_support::write_file(copy_name, register_of({yamada, sato_moved, suzuki}));
    }

    void search(const char* id_text)
    {
        id->setText(QString::fromLatin1(id_text));
        click("search_button");
    }
};

}  // namespace

// Return on every question: merged, Sato stays as the file has him, Suzuki is added under the new
// ID his question named, and the copy is aside, unchanged.
TEST_F(ConflictCopiesTest, TheDefaultsMergeAndKeepEveryPerson)
{
    const std::string copy = file_bytes(copy_name);
    BoxAnswerer answerer;
    answerer.press_key(Qt::Key_Return);
    search("101");

    ASSERT_EQ(answerer.boxes().size(), 3u);
    const ui_test::ShownBox& merge = answerer.boxes()[0];
    EXPECT_EQ(merge.title, ui::CONFIRM_TITLE);
    EXPECT_TRUE(merge.text.startsWith(ui::conflict_copies_heading(ui::message_box::data_file_folder())));
    EXPECT_TRUE(merge.text.contains(ui::conflict_copy_line(QString::fromLatin1(copy_name), 0, 2)));
    EXPECT_TRUE(merge.text.contains(QString::fromUtf8(store::MERGED_COPIES_FOLDER)));
    EXPECT_EQ(merge.buttons, (std::vector<QString>{ui::MERGE_BUTTON_TEXT, ui::DONT_MERGE_BUTTON_TEXT}));
    EXPECT_EQ(merge.default_button, ui::MERGE_BUTTON_TEXT);

    // Sato moved: the same person, the file's version is the default.
    const ui_test::ShownBox& same = answerer.boxes()[1];
    EXPECT_TRUE(same.text.startsWith(ui::copy_conflict_heading(QString::fromLatin1(copy_name), "102", false)));
    EXPECT_TRUE(same.text.contains(ui::FILE_VERSION_LABEL + QStringLiteral("「新宿区」\n") + ui::COPY_VERSION_LABEL +
                                   QStringLiteral("「北区」")));
    EXPECT_TRUE(same.text.contains(QStringLiteral("氏名：「佐藤花子」")));
    EXPECT_EQ(same.default_button, ui::KEEP_FILE_BUTTON_TEXT);
    EXPECT_EQ(same.buttons.size(), 3u);

    // 103 on both PCs for two people: both kept, the copy's under the new ID the button names.
    const ui_test::ShownBox& other = answerer.boxes()[2];
    EXPECT_TRUE(other.text.startsWith(ui::copy_conflict_heading(QString::fromLatin1(copy_name), "103", true)));
    ASSERT_EQ(other.buttons.size(), 3u);
    EXPECT_EQ(other.default_button, other.buttons[2]);
    const QString prefix = ui::keep_both_button_text(0).chopped(QStringLiteral("0）").size());
    ASSERT_TRUE(other.buttons[2].startsWith(prefix));
    const std::string new_id = other.buttons[2].mid(prefix.size()).chopped(1).toStdString();

    store::record suzuki_renumbered = suzuki;
    suzuki_renumbered[1] = new_id;
    EXPECT_EQ(test_support::list_all(), listing_of({yamada, sato, tanaka, suzuki_renumbered}));
    EXPECT_EQ(name->text(), QStringLiteral("山田太郎"));
    EXPECT_FALSE(fs::exists(copy_name));
    EXPECT_EQ(test_support::read_file(xlsx::native_path(store::MERGED_COPIES_FOLDER) / copy_name), copy);
}

// Declined, nothing changes, and the same copies are not asked about again in this run; another
// copy found later is.
TEST_F(ConflictCopiesTest, DeclinedTheSameCopiesAreNotAskedAboutAgain)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        BoxAnswerer answerer;
        answerer.press(ui::DONT_MERGE_BUTTON_TEXT);
        search("101");
        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_TRUE(fs::exists(copy_name));
    }
    {
        BoxAnswerer answerer;
        click("list_button");
        EXPECT_TRUE(answerer.boxes().empty());
    }
    test_support::write_file("data (Taro's conflicted copy 2026-01-08).xlsx", register_of({yamada}));
    BoxAnswerer answerer;
    answerer.press(ui::DONT_MERGE_BUTTON_TEXT);
    search("101");
    EXPECT_EQ(answerer.boxes().size(), 1u);
}
