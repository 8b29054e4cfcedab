#include <QApplication>
#include <QDir>
#include <QIcon>

#include "ui/start_up.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The menu entry's ID, by which Wayland compositors and task bars match the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral(MEIBO_APP_ID));
    // The icon the package installs into the icon theme; outside a desktop session, where Qt
    // knows no theme, the same icon from where the package put it beside the program.
    QIcon icon = QIcon::fromTheme(QStringLiteral("meibo"));
    if (icon.isNull())
        icon = QIcon(QDir(QCoreApplication::applicationDirPath())
                         .filePath(QStringLiteral("../share/icons/hicolor/64x64/apps/meibo.png")));
    QApplication::setWindowIcon(icon);
    return ui::run();
}
