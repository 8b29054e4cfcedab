// A sync client left conflict copies of data.xlsx beside it: the next action asks whether to merge
// them, every record the copy holds otherwise in one window, each with its default.
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QtTest/QTest>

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

// Suzuki registered on another PC under an ID of his own.
store::record suzuki_elsewhere()
{
    store::record r = suzuki;
    r[1] = "104";
    return r;
}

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

// Answers the window that lists the conflicts once it is up: notes its rows (each cell's text),
// then runs `answer` on it.
class ConflictsAnswerer {
public:
    explicit ConflictsAnswerer(std::function<void(QDialog&)> answer) : answer_(std::move(answer))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible() || dialog->objectName() != QStringLiteral("conflicts_dialog"))
                return;
            auto* table = ui_test::find<QTableWidget>(*dialog, "conflict_table");
            std::vector<std::vector<QString>> rows;
            for (int r = 0; table && r < table->rowCount(); ++r) {
                rows.emplace_back();
                for (int c = 0; c < 4; ++c)
                    rows.back().push_back(table->item(r, c)->text());
                auto* choice = qobject_cast<QComboBox*>(table->cellWidget(r, 4));
                rows.back().push_back(choice ? choice->currentText() : QString());
            }
            shown.push_back(std::move(rows));
            answer_(*dialog);
        });
        timer_.start(0);
    }
    std::vector<std::vector<std::vector<QString>>> shown;  // each window: its rows

private:
    std::function<void(QDialog&)> answer_;
    QTimer timer_;
};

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

// Return: merged with the defaults, Sato stays as the file has him, Suzuki is added under the new
// ID his row named, and the copy is aside, unchanged.
TEST_F(ConflictCopiesTest, TheDefaultsMergeAndKeepEveryPerson)
{
    const std::string copy = file_bytes(copy_name);
    ConflictsAnswerer answerer([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Return); });
    BoxAnswerer boxes;
    search("101");

    EXPECT_TRUE(boxes.boxes().empty()) << "one window, no other question";
    ASSERT_EQ(answerer.shown.size(), 1u);
    const auto& rows = answerer.shown[0];
    ASSERT_EQ(rows.size(), 2u);
    // Sato moved: the same person, the file's version is the default.
    EXPECT_EQ(rows[0][0], QStringLiteral("ID 102 佐藤花子"));
    EXPECT_EQ(rows[0][1], QStringLiteral("日付\n都道府県\n市町村"));
    EXPECT_TRUE(rows[0][3].contains(QStringLiteral("「北区」")));
    EXPECT_TRUE(rows[0][3].contains(QString::fromLatin1(copy_name)));
    EXPECT_EQ(rows[0][4], ui::KEEP_FILE_BUTTON_TEXT);
    // 103 on both PCs for two people: both kept, the copy's under the new ID its row names.
    EXPECT_EQ(rows[1][1], ui::WHOLE_RECORD_FIELD);
    const QString prefix = ui::keep_both_button_text(0).chopped(QStringLiteral("0）").size());
    ASSERT_TRUE(rows[1][4].startsWith(prefix));
    const std::string new_id = rows[1][4].mid(prefix.size()).chopped(1).toStdString();

    store::record suzuki_renumbered = suzuki;
    suzuki_renumbered[1] = new_id;
    EXPECT_EQ(test_support::list_all(), listing_of({yamada, sato, tanaka, suzuki_renumbered}));
    EXPECT_EQ(name->text(), QStringLiteral("山田太郎"));
    EXPECT_FALSE(fs::exists(copy_name));
    EXPECT_EQ(test_support::read_file(xlsx::native_path(store::MERGED_COPIES_FOLDER) / copy_name), copy);
}

// Escape: nothing is merged and nothing changes; a choice made row by row is what the file ends with.
TEST_F(ConflictCopiesTest, EscapeMergesNothingAndEachRowsChoiceHolds)
{
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        ConflictsAnswerer answerer([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
        search("101");
        ASSERT_EQ(answerer.shown.size(), 1u);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_TRUE(fs::exists(copy_name));
    }
    // Sato as the copy has him, Tanaka's ID kept by the file alone.
    ConflictsAnswerer answerer([](QDialog& dialog) {
        ui_test::find<QComboBox>(dialog, "choice_0")->setCurrentIndex(1);
        ui_test::find<QComboBox>(dialog, "choice_1")->setCurrentIndex(0);
        ui_test::find<QPushButton>(dialog, "take_chosen_button")->click();
    });
    test_support::write_file("data (Taro's conflicted copy 2026-01-08).xlsx", register_of({yamada}));
    search("101");
    ASSERT_EQ(answerer.shown.size(), 1u);
    EXPECT_EQ(test_support::list_all(), listing_of({yamada, sato_moved, tanaka}));
}

// Declined, nothing changes, and the same copies are not asked about again in this run; another
// copy found later is.
TEST_F(ConflictCopiesTest, DeclinedTheSameCopiesAreNotAskedAboutAgain)
{
    const auto decline = [](QDialog& dialog) { ui_test::find<QPushButton>(dialog, "dont_merge_button")->click(); };
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        ConflictsAnswerer answerer(decline);
        search("101");
        ASSERT_EQ(answerer.shown.size(), 1u);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_TRUE(fs::exists(copy_name));
    }
    {
        ConflictsAnswerer answerer(decline);
        BoxAnswerer boxes;
        click("list_button");
        EXPECT_TRUE(answerer.shown.empty());
        EXPECT_TRUE(boxes.boxes().empty());
    }
    test_support::write_file("data (Taro's conflicted copy 2026-01-08).xlsx", register_of({yamada}));
    ConflictsAnswerer answerer(decline);
    search("101");
    EXPECT_EQ(answerer.shown.size(), 1u);
}

// A copy that only adds records is asked about in a plain question: Escape leaves the file and the
// copy as they are; Return merges.
TEST_F(ConflictCopiesTest, EscapeOnTheMergeQuestionChangesNothing)
{
    test_support::write_file(copy_name, register_of({yamada, sato, tanaka, suzuki_elsewhere()}));
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        BoxAnswerer boxes;
        boxes.press_key(Qt::Key_Escape);
        search("101");
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
        EXPECT_TRUE(fs::exists(copy_name));
    }
    std::filesystem::remove(copy_name);
    test_support::write_file("data (Taro's conflicted copy 2026-01-08).xlsx",
                             register_of({yamada, sato, tanaka, suzuki_elsewhere()}));
    BoxAnswerer boxes;
    boxes.press_key(Qt::Key_Return);
    search("101");
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(test_support::list_all(), listing_of({yamada, sato, tanaka, suzuki_elsewhere()}));
}

// A file named like a copy that holds another list is named once, in one message, and left alone.
TEST_F(ConflictCopiesTest, AFileThatIsNotACopyOfThisRegisterIsNamedOnceAndLeftAlone)
{
    const std::string price_list = test_support::workbook_of_rows({{"品名", "価格"}, {"りんご", "120"}});
    test_support::write_file(copy_name, price_list);
    const std::string before = file_bytes(store::EXCEL_FILE);
    {
        BoxAnswerer boxes;
        search("101");
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_TRUE(boxes.boxes()[0].text.contains(QString::fromLatin1(copy_name)));
        EXPECT_EQ(name->text(), QStringLiteral("山田太郎"));
    }
    BoxAnswerer boxes;
    click("list_button");
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(file_bytes(store::EXCEL_FILE), before);
    EXPECT_EQ(file_bytes(copy_name), price_list);
}
