#include <QApplication>
#include <QIcon>

#include "ui/start_up.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // The menu entry's ID, by which Wayland compositors and task bars match the window to it,
    // and the icon the entry installs into the icon theme.
    QGuiApplication::setDesktopFileName(QStringLiteral(MEIBO_APP_ID));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("meibo")));
    return ui::run();
}
