#include "ui/message_box.h"

#include <cstdio>

#include <QMessageBox>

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

void error(QWidget* parent, const QString& what_failed, const std::exception& cause)
{
    const QString text = what_failed + QLatin1Char('\n') + QString::fromUtf8(cause.what());
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
    QMessageBox::critical(parent, ERROR_TITLE, text);
}

}  // namespace ui::message_box
