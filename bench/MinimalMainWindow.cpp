// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick of the application's start: the least a Qt Widgets program does to show a main
// window, a QMainWindow with a label, shown at once. ApplicationBenchmarks times it beside the
// application, started and watched the same way.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Minimal main window"));
    window.setCentralWidget(new QLabel(QStringLiteral("A main window and nothing else.")));
    window.resize(1000, 640);
    window.show();
    return QApplication::exec();
}
