#include <QApplication>
#include <gtest/gtest.h>

#include "ui/start_up.h"

int main(int argc, char* argv[])
{
    // Widget tests need no screen; the smoke test starts its own X server.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::set_up_look();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
