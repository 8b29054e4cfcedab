/*
 * Supports the UI tests: it answers modal boxes while a test is blocked in them, fills and reads
 * the form, builds a sample workbook with its expected listing, and makes file writes fail.
 * BoxAnswerer polls with a timer, records the dialog it finds and presses a button; the expect
 * functions then check those records. WindowTest::SetUp builds the window and keeps pointers to
 * its fields, which form() and WindowTest::set_form() use, while form_of() and the free set_form()
 * look the fields up by name.
 */
#include "ui_test_support.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "store/record_store.h"
#include "support/store_calls.h"
#include "ui/message_box.h"
#include "ui/texts.h"
#include <QRadioButton>
#include <QtTest/QTest>

#include "store/record_store.h"
#include "support/zip_util.h"
#include "ui/radio_text.h"

namespace ui_test {

BoxAnswerer::BoxAnswerer(std::function<void()> while_open) : while_open_(std::move(while_open))
{
    // Fires inside the box's own event loop, once the box is up.
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    // A zero interval fires whenever an event loop is idle, including the one a modal box runs,
    // and keeps firing, so several boxes in a row get answered while this object lives.
    timer_.start(0);
}

void BoxAnswerer::answer()
{
    // Null both when nothing is modal and when the modal widget is of another kind; either way the
    // next tick looks again.
    auto* box = dynamic_cast<ui::message_box::MessageDialog*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible())
        return;
    const auto buttons = box->buttons();
    ShownBox shown{box->windowTitle(), box->text(), box->icon(), {}, {}, {}};
    for (QAbstractButton* button : buttons)
        shown.buttons.push_back(button->text());
    if (box->defaultButton())
        shown.default_button = box->defaultButton()->text();
    if (box->escapeButton())
        shown.escape_button = box->escapeButton()->text();
    boxes_.push_back(shown);
    if (while_open_)
        while_open_();
    // A sole button is pressed whatever answer is set. With more buttons, a key goes before a
    // button text.
    if (buttons.size() == 1) {
        buttons.front()->click();
        return;
    }
    if (key_ != 0) {
        QTest::keyClick(box, static_cast<Qt::Key>(key_));
        return;
    }
    for (QAbstractButton* button : buttons) {
        if (button->text() == button_text_) {
            button->click();
            return;
        }
    }
    // Rejecting lets the blocked call return; left open, the box would be recorded again at the
    // next tick and hang the test.
    ADD_FAILURE() << "no answer set for a box with " << buttons.size() << " buttons";
    box->reject();
}

void expect_error_box(const BoxAnswerer& answerer, const std::string& error_output, const QString& what_failed)
{
    ASSERT_EQ(answerer.boxes().size(), 1u);
    const ShownBox& box = answerer.boxes().front();
    EXPECT_EQ(box.title, ui::ERROR_TITLE);
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    expect_failure_text(box.text, what_failed);
    // The log must begin with the box text and a line feed, and may go on after them. The length
    // is taken in UTF-8 bytes because substr() counts bytes, not characters.
    EXPECT_EQ(error_output.substr(0, box.text.toUtf8().size() + 1), box.text.toStdString() + "\n");
}

void expect_failure_text(const QString& text, const QString& what_failed, QString folder)
{
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0], what_failed);
    // An empty folder stands for the working directory. canonical() fails on a path that does not
    // exist, so a test that removed its folder has to pass the path.
    if (folder.isEmpty())
        folder = QString::fromStdString(std::filesystem::canonical(std::filesystem::current_path()).string());
    EXPECT_EQ(lines[1], ui::folder_line(folder)) << "the folder in full";
    // The cause may name the folder again.
    expect_japanese_only(QString(lines[2]).remove(folder));
}

void expect_japanese_only(const QString& text)
{
    // The names that are the same in Japanese text; any other Latin letter is a fragment of
    // English, such as a system's or a library's message.
    QString rest = text;
    // Longer names come before their parts: removing "xlsx" first would turn "data.xlsx" into
    // "data.", whose letters then count as English.
    for (const char* name : {"data.xlsx", "Excel", "xlsx", "meibo", "zip", "XML", "DTD", "ID"})
        rest.remove(QString::fromLatin1(name));
    for (const QChar c : rest)
        EXPECT_FALSE((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) << "English in: " << text.toStdString();
}

std::string file_bytes(const char* path)
{
    if (!std::filesystem::is_regular_file(path))
        return {};
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string header_line()
{
    std::string line;
    for (const auto& title : store::HEADER_ROW)
        line += (line.empty() ? "" : "\t") + title;
    return line + "\n";
}

std::string listed_data_file()
{
    return test_support::list_all();
}

namespace {

using test_support::text_cell;


// The attributes go straight after the reference, so they bring their own leading space, as the
// style of A6 does below.
std::string number_cell(const std::string& ref, const std::string& number, const std::string& attributes = "")
{
    return "<c r=\"" + ref + "\"" + attributes + "><v>" + number + "</v></c>";
}

// A row of texts from column A on; an entry that starts with '#' is a number instead.
std::string row(int number, const std::vector<std::string>& values)
{
    std::string xml = "<row r=\"" + std::to_string(number) + "\">";
    for (std::size_t i = 0; i < values.size(); ++i) {
        // One letter per column, so a row can hold at most 26 values, A to Z.
        const std::string ref = std::string(1, char('A' + i)) + std::to_string(number);
        // "#101" becomes the number 101, while "205" stays text. An empty entry is still a text
        // cell, which lists as empty and not as "None".
        xml += values[i].starts_with('#') ? number_cell(ref, values[i].substr(1)) : text_cell(ref, values[i]);
    }
    return xml + "</row>";
}

// Cell style 1 shows a number as a date.
const std::string date_styles = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                                R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                R"(<cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs>)"
                                R"(</styleSheet>)";

}  // namespace

std::string header_row_xml()
{
    return row(1, std::vector<std::string>(store::HEADER_ROW.begin(), store::HEADER_ROW.end()));
}

std::string records_workbook()
{
    const std::vector<std::string> header(store::HEADER_ROW.begin(), store::HEADER_ROW.end());
    const std::string rows =
        row(1, header) + row(2, {"2026/01/01", "#101", "上の山田", "東京都", "千代田区", "男性", "03-1111"}) +
        row(3, {"2026/01/02", "#101", "下の山田", "大阪府", "北区", "女性", "06-2222"}) +
        row(4, {"R8.1.1", "205", "鈴木", "ムー大陸", "市", "不明", "0120"}) + row(5, {"", "#7", "七", "", "", "女性", ""}) +
        // 46380 is 2026-12-24; E6 is missing and F6 is a styled empty cell.
        "<row r=\"6\">" + number_cell("A6", "46380", " s=\"1\"") + number_cell("B6", "300") +
        number_cell("C6", "1", " t=\"b\"") + number_cell("D6", "1.5") + "<c r=\"F6\" s=\"1\"/>" + text_cell("G6", "090") +
        "</row>";
    return test_support::workbook_with_sheet(test_support::sheet(rows), {{"xl/styles.xml", date_styles}});
}

std::string records_listing()
{
    // Changes together with records_workbook(). The last line is row 6: the styled 46380 as a
    // date, the boolean 1 as TRUE, and the absent E6 and the empty F6 both as "None".
    return header_line() +
           "2026/01/01\t101\t上の山田\t東京都\t千代田区\t男性\t03-1111\n"
           "2026/01/02\t101\t下の山田\t大阪府\t北区\t女性\t06-2222\n"
           "R8.1.1\t205\t鈴木\tムー大陸\t市\t不明\t0120\n"
           "\t7\t七\t\t\t女性\t\n"
           "2026/12/24\t300\tTRUE\t1.5\tNone\tNone\t090\n";
}

void WindowTest::SetUp()
{
    test_support::ensure_data_file();
    window_ = std::make_unique<ui::MainWindow>();
    root().show();
    date = find<QLineEdit>(root(), "date_entry");
    id = find<QLineEdit>(root(), "id_entry");
    name = find<QLineEdit>(root(), "name_entry");
    prefecture = find<QComboBox>(root(), "prefecture_combo");
    city = find<QLineEdit>(root(), "city_entry");
    gender = root().findChild<ui::RadioText*>(QStringLiteral("gender_var"));
    // findChild() gives null for an unknown name. A failure here also makes gtest skip the test
    // body.
    ASSERT_NE(gender, nullptr);
    male = find<QRadioButton>(root(), "male_radio");
    female = find<QRadioButton>(root(), "female_radio");
    phone = find<QLineEdit>(root(), "phone_entry");
}

void WindowTest::focus(QWidget* widget)
{
    root().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root()));
    widget->setFocus();
}

void WindowTest::click(const char* button)
{
    // Returns after the handlers have run; a modal box that one of them runs keeps it blocked, so
    // a BoxAnswerer must exist beforehand.
    find<QPushButton>(root(), button)->click();
}

FormTexts form_of(const QWidget& root)
{
    // The order gives the indices of FormTexts: 0 date, 1 ID, 2 name, 3 prefecture, 4 city, 5
    // gender, 6 phone. Both set_form() functions and WindowTest::form() rely on it.
    return {find<QLineEdit>(root, "date_entry")->text(),      find<QLineEdit>(root, "id_entry")->text(),
            find<QLineEdit>(root, "name_entry")->text(),      find<QComboBox>(root, "prefecture_combo")->currentText(),
            find<QLineEdit>(root, "city_entry")->text(),      find<ui::RadioText>(root, "gender_var")->text(),
            find<QLineEdit>(root, "phone_entry")->text()};
}

void set_form(const QWidget& root, const FormTexts& texts)
{
    find<QLineEdit>(root, "date_entry")->setText(texts[0]);
    find<QLineEdit>(root, "id_entry")->setText(texts[1]);
    find<QLineEdit>(root, "name_entry")->setText(texts[2]);
    find<QComboBox>(root, "prefecture_combo")->setEditText(texts[3]);
    find<QLineEdit>(root, "city_entry")->setText(texts[4]);
    find<ui::RadioText>(root, "gender_var")->set_text(texts[5]);
    find<QLineEdit>(root, "phone_entry")->setText(texts[6]);
}

FormTexts WindowTest::form() const
{
    return {date->text(), id->text(), name->text(), prefecture->currentText(), city->text(), gender->text(), phone->text()};
}

void WindowTest::set_form(const FormTexts& texts)
{
    date->setText(texts[0]);
    id->setText(texts[1]);
    name->setText(texts[2]);
    prefecture->setEditText(texts[3]);
    city->setText(texts[4]);
    gender->set_text(texts[5]);
    phone->setText(texts[6]);
}

#ifndef _WIN32
NoRoomToWrite::NoRoomToWrite()
{
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored before the
    // limit drops, it turns such a write into a plain error.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    // Lowers the soft limit alone. The hard limit stays, so the destructor can raise the soft one
    // again without privileges. Until then the limit holds for the whole process.
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
}

NoRoomToWrite::~NoRoomToWrite()
{
    // The limit goes back before the handler: the other way round, a write in between could end
    // the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
}
#endif

}  // namespace ui_test
