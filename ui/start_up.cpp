#include "ui/start_up.h"

#include <exception>

#include <QApplication>
#include <QFont>
#include <QTimer>

#include "store/record_store.h"
#include "ui/main_window.h"
#include "ui/message_box.h"
#include "ui/texts.h"

namespace ui {

int run(store::FileSystem& file_system)
{
    set_up_look();
    try {
        store::RecordStore(file_system).ensure_data_file();
    } catch (const std::exception& e) {
        message_box::error(nullptr, CREATE_FAILED_TEXT, e);
        return 1;
    }
    MainWindow window(file_system);
    window.root.show();
    // Asked once the window is up, over it.
    QTimer::singleShot(0, &window.root, [&window] { window.merge_at_start(); });
    return QApplication::exec();
}

void set_up_look()
{
    QApplication::setStyle(QStringLiteral("Fusion"));
    // Fontconfig may serve "Helvetica" with Nimbus Sans, whose taller lines push the form
    // over the buttons.
    QFont::insertSubstitution(QStringLiteral("Helvetica"), QStringLiteral("Liberation Sans"));
}

}  // namespace ui
