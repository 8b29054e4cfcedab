#include "ui/message_box.h"

#include <cstdio>
#include <vector>

#include <QDir>
#include <QMessageBox>
#include <QPushButton>

#include "store/record_store.h"
#include "ui/cause_texts.h"
#include "ui/texts.h"

namespace ui::message_box {

void information(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text);
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::warning(parent, title, text);
}

bool question(QWidget* parent, const QString& title, const QString& text, const QString& yes_text,
              const QString& no_text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* yes = box.addButton(yes_text, QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(no_text, QMessageBox::RejectRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    box.exec();
    return box.clickedButton() == yes;
}

int choose(QWidget* parent, const QString& title, const QString& text, const QStringList& button_texts,
           int default_index)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    std::vector<QPushButton*> buttons;
    for (const QString& button_text : button_texts)
        buttons.push_back(box.addButton(button_text, QMessageBox::AcceptRole));
    box.setDefaultButton(buttons.at(static_cast<std::size_t>(default_index)));
    box.setEscapeButton(buttons.at(static_cast<std::size_t>(default_index)));
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i])
            return static_cast<int>(i);
    }
    return default_index;
}

QString data_file_folder()
{
    const std::string folder = store::RecordStore().data_file_folder();
    const QString path = QString::fromStdString(folder);
    // The working directory was removed, or its path cannot be read.
    if (!QDir::isAbsolutePath(path))
        return FOLDER_UNKNOWN_TEXT;
    return path;
}

void error(QWidget* parent, const QString& what_failed, const std::exception& cause)
{
    // The user reads the cause in Japanese only; the technical detail, often the system's or a
    // library's English text, goes to the log.
    QString user_cause = UNEXPECTED_ERROR_TEXT;
    if (const auto* store_error = dynamic_cast<const store::StoreError*>(&cause))
        user_cause = cause_text(*store_error);
    const QString text = what_failed + QLatin1Char('\n') + folder_line(data_file_folder()) + QLatin1Char('\n') +
                         user_cause + QStringLiteral("。");
    std::fprintf(stderr, "%s\n（%s）\n", text.toUtf8().constData(), cause.what());
    std::fflush(stderr);
    QMessageBox::critical(parent, ERROR_TITLE, text);
}

}  // namespace ui::message_box
