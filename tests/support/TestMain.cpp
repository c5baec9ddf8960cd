// SPDX-License-Identifier: GPL-3.0-or-later
// Runs every test inside a Qt application, so that event loops, timers and widgets work. Unit
// and ui tests draw offscreen; integration tests choose their display through QT_QPA_PLATFORM.
#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
