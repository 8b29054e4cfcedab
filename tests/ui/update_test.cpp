/*
 * Clicks 変更 in the real window over a workbook of mixed records and checks what reaches the data
 * file, what the message box says and that the form keeps its texts. Expected contents are mostly
 * the workbook's listing with one line exchanged, so a change to another row shows as well. An
 * answerer has to exist before the button is clicked, because the click does not return while a
 * box is open. Beside the table of successful updates, the tests cover IDs that match nothing and
 * a save that fails for lack of room.
 */
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>

#include "store/record_store.h"
#include "support/temp_dir.h"
#include "ui/radio_text.h"
#include "ui/texts.h"
#include "ui_test_support.h"

namespace {

using ui_test::BoxAnswerer;
using ui_test::file_bytes;
using ui_test::FormTexts;

class UpdateTest : public ui_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
    }

    // Searches for `search_id` and expects the form to be filled without a message.
    void search_for(const QString& search_id)
    {
        id->setText(search_id);
        BoxAnswerer answerer;
        click("search_button");
        EXPECT_TRUE(answerer.boxes().empty()) << search_id.toStdString();
    }
};

// records_listing() with line `line` (1 = the header) replaced by `text`.
std::string listing_with_line(int line, const std::string& text)
{
    std::string listing = ui_test::records_listing();
    std::size_t start = 0;
    for (int i = 1; i < line; ++i)
        start = listing.find('\n', start) + 1;
    return listing.replace(start, listing.find('\n', start) - start, text);
}

struct UpdateCase {
    const char* what;
    std::optional<QString> searched_id;  // searched before the form is changed
    std::optional<FormTexts> typed;      // then typed over the whole form
    QString update_id;                   // the ID field when "変更" is clicked
    std::string listing;                 // the data file afterwards
    bool asks_first = false;             // a slip is asked about first, and 保存する answered
};

const std::vector<UpdateCase> update_cases = {
    {"search then update: the upper record stays as it was", "101", std::nullopt, "101", ui_test::records_listing()},
    {"search then update: an ID stored as text, a gender of neither value", "205", std::nullopt, "205",
     ui_test::records_listing()},
    {"search then update: empty texts", "7", std::nullopt, "7", ui_test::records_listing()},
    {"search then update: other kinds and cells without a value stay as they are", "300", std::nullopt, "300",
     ui_test::records_listing()},
    {"full-width digits find the record", "１０１", FormTexts{"", "１０１", "全角", "", "", "男性", ""}, "１０１",
     listing_with_line(2, "\t101\t全角\t\t\t男性\t")},
    {"no search: the form as it stands, empty fields included", std::nullopt,
     FormTexts{"", "101", "新しい名前", "", "", "男性", ""}, "101", listing_with_line(2, "\t101\t新しい名前\t\t\t男性\t"), true},
    {"another ID typed after a search takes the searched record", "205", std::nullopt, "7",
     listing_with_line(5, "R8.1.1\t7\t鈴木\tムー大陸\t市\t不明\t0120"), true},
};

TEST_F(UpdateTest, FirstRecordWithTheTypedIdTakesTheFormAndTheFormStays)
{
    for (const UpdateCase& c : update_cases) {
        SCOPED_TRACE(c.what);
        test_support::write_file(store::EXCEL_FILE, ui_test::records_workbook());
        // Nothing searched or saved by an earlier case counts.
        click("clear_button");
        if (c.searched_id)
            search_for(*c.searched_id);
        if (c.typed)
            set_form(*c.typed);
        id->setText(c.update_id);
        const FormTexts before = form();

        std::string listing_while_open;
        // Runs for every box and overwrites the listing each time, so after a question and a
        // success message it holds what the file contained during the latter.
        BoxAnswerer answerer([&] { listing_while_open = ui_test::listed_data_file(); });
        answerer.press(ui::SAVE_BUTTON_TEXT);
        click("update_button");

        ASSERT_EQ(answerer.boxes().size(), c.asks_first ? 2u : 1u);
        if (c.asks_first) {
            EXPECT_EQ(answerer.boxes()[0].title, ui::CONFIRM_TITLE);
        }
        EXPECT_EQ(answerer.boxes().back().title, ui::UPDATED_TITLE);
        EXPECT_EQ(answerer.boxes().back().text, ui::UPDATED_TEXT);
        EXPECT_EQ(answerer.boxes().back().icon, QMessageBox::Information);
        EXPECT_EQ(listing_while_open, c.listing) << "saved before the message";
        EXPECT_EQ(ui_test::listed_data_file(), c.listing);
        EXPECT_EQ(form(), before);
    }
}

TEST_F(UpdateTest, IdMatchingNoRecordLeavesTheFileUntouched)
{
    // An old time, so that any rewrite shows even within the file system's time resolution.
    const auto old_time = std::filesystem::last_write_time(store::EXCEL_FILE) - std::chrono::hours(24);
    std::filesystem::last_write_time(store::EXCEL_FILE, old_time);
    const std::string before = file_bytes(store::EXCEL_FILE);

    // IDs 101 and 7 are in the workbook, so it is the leading zeros that keep 0101 and 007 from
    // matching, while the full-width digits in the table above do match.
    for (const QString update_id : {"0101", "①", "007", "999"}) {
        SCOPED_TRACE(update_id.toStdString());
        const FormTexts typed = {"日付", update_id, "氏名", "東京都", "市", "女性", "電話"};
        set_form(typed);

        BoxAnswerer answerer;
        click("update_button");

        ASSERT_EQ(answerer.boxes().size(), 1u);
        EXPECT_EQ(answerer.boxes()[0].title, ui::UPDATE_FAILED_TITLE);
        EXPECT_EQ(answerer.boxes()[0].text, ui::ID_NOT_FOUND_TEXT);
        EXPECT_EQ(answerer.boxes()[0].icon, QMessageBox::Information);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_EQ(std::filesystem::last_write_time(store::EXCEL_FILE), old_time);
        EXPECT_EQ(form(), typed);
    }
    // No temporary file may be left behind either.
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{store::EXCEL_FILE});
}

// A full disk is made through the file-size limit, which Windows does not have.
#ifndef _WIN32
TEST_F(UpdateTest, UpdateThatCannotSaveShowsWhyAndLeavesFileAndForm)
{
    // The search gives 変更 its base, so no question comes before the save and the single box is the
    // failure.
    search_for("101");
    name->setText(QStringLiteral("変更後"));
    const FormTexts before = form();
    const std::string file_before = file_bytes(store::EXCEL_FILE);

    std::vector<ui_test::ShownBox> boxes;
    testing::internal::CaptureStderr();
    {
        BoxAnswerer answerer;
        // Confined to this block, the limit ends before the boxes are checked and before the retry
        // below. The boxes are copied out because the answerer ends here too.
        ui_test::NoRoomToWrite full_disk;
        click("update_button");
        boxes = answerer.boxes();
    }
    testing::internal::GetCapturedStderr();

    ASSERT_EQ(boxes.size(), 1u) << "no success message follows";
    EXPECT_EQ(boxes[0].title, ui::ERROR_TITLE);
    EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
    ui_test::expect_failure_text(boxes[0].text, ui::UPDATE_SAVE_FAILED_TEXT);
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), file_before);
    EXPECT_EQ(test_support::directory_listing("."), std::vector<std::string>{store::EXCEL_FILE});
    EXPECT_EQ(form(), before);

    // The window stays usable: the next attempt goes through.
    BoxAnswerer next;
    // The form still holds the changed name, so clicking again is enough.
    click("update_button");
    ASSERT_EQ(next.boxes().size(), 1u);
    EXPECT_EQ(next.boxes()[0].title, ui::UPDATED_TITLE);
    EXPECT_EQ(ui_test::listed_data_file(), listing_with_line(2, "2026/01/01\t101\t変更後\t東京都\t千代田区\t男性\t03-1111"));
}
#endif

}  // namespace
