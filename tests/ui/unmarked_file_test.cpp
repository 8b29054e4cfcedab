// A data.xlsx in a synced folder that holds no mark of the PCs' saved changes, while a PC's journal
// holds one it lacks: the next action asks, once, in one box, and Escape changes nothing.
#include <filesystem>
#include <string>

#include "journal/journal.h"
#include "store/record_store.h"
#include "support/store_calls.h"
#include "support/temp_dir.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;

class UnmarkedFileTest : public ui_test::WindowTest {
protected:
    // The base SetUp must run first: it enters a fresh working directory and writes a data file
    // with just its header row, and the relative paths below land beside that file.
    void SetUp() override
    {
        WindowTest::SetUp();
        std::filesystem::create_directory(".stfolder");
        store::Journal journal;
        journal.pc = "PC9-abc";
        journal.last = 1;
        // The entry is number 1 of PC9-abc, matching `pc` and `last` above, and registers ID 104,
        // which the header-only data file lacks. That is why the question counts one addition and
        // no change.
        journal.entries.push_back({"PC9-abc", 1, 1'767'225'600, store::JournalEntry::Kind::registration, 104,
                                   {"2026/1/7", "104", "鈴木一郎", "京都府", "左京区", "男性", "075-333"}, {}, {}});
        std::filesystem::create_directory(store::JOURNAL_FOLDER);
        test_support::write_file(std::string(store::JOURNAL_FOLDER) + "/PC9-abc.jsonl", store::encode_journal(journal));
    }
};

}  // namespace

TEST_F(UnmarkedFileTest, EscapeChangesNothingAndTheQuestionComesBackWithTheNextAction)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        // The block ends this answerer before the next one is made, so that Escape is not also
        // sent to the second question.
        BoxAnswerer boxes;
        boxes.press_key(Qt::Key_Escape);
        click("list_button");
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const ui_test::ShownBox& box = boxes.boxes()[0];
        EXPECT_EQ(box.title, ui::UNMARKED_FILE_TITLE);
        EXPECT_TRUE(box.text.contains(QStringLiteral("追加 1 件、変更 0 件")));
        EXPECT_TRUE(box.text.contains(QStringLiteral("PC9-abc")));
        EXPECT_EQ(box.buttons, (std::vector<QString>{ui::MERGE_BUTTON_TEXT, ui::DONT_MERGE_BUTTON_TEXT,
                                                     ui::DECIDE_LATER_BUTTON_TEXT}));
        EXPECT_EQ(box.default_button, ui::MERGE_BUTTON_TEXT);
        EXPECT_EQ(box.escape_button, ui::DECIDE_LATER_BUTTON_TEXT);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
    }
    BoxAnswerer boxes;
    // Return takes the default button, which the first question showed to be the merge one, so the
    // journal's record is then expected in the listing.
    boxes.press_key(Qt::Key_Return);
    click("list_button");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].title, ui::UNMARKED_FILE_TITLE);
    EXPECT_NE(test_support::list_all().find("鈴木一郎"), std::string::npos);
}
