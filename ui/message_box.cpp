#include "ui/message_box.h"

#include <cstdio>

#include <QMessageBox>
#include <QPushButton>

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

void error(QWidget* parent, const QString& what_failed, const std::exception& cause)
{
    const QString text = what_failed + QLatin1Char('\n') + QString::fromUtf8(cause.what());
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
    QMessageBox::critical(parent, ERROR_TITLE, text);
}

}  // namespace ui::message_box
