// SPDX-License-Identifier: GPL-3.0-or-later
// A target application for the read-back tests: a window titled "Probe Window" with an ordinary
// text field and a password field, driven line by line on standard input and answering "ok" once
// each command is done:
//   text N          fill the ordinary field with N letters "x" and focus it
//   focus text      focus the ordinary field
//   focus password  focus the password field
//   clear           leave no widget focused
// It prints "ready" once its window is active and the ordinary field has the focus. Start it with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 so that it shows its widgets on the accessibility bus.
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {
void answer(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}
}

int main(int argc, char **argv)
{
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Probe Window"));
    auto *layout = new QVBoxLayout(&window);
    auto *textField = new QLineEdit(&window);
    textField->setMaxLength(1 << 20);
    auto *passwordField = new QLineEdit(&window);
    passwordField->setEchoMode(QLineEdit::Password);
    layout->addWidget(textField);
    layout->addWidget(passwordField);
    window.resize(400, 120);
    window.show();
    window.activateWindow();
    window.raise();
    textField->setFocus();

    bool ready = false;
    const auto announceReady = [&] {
        if (!ready && QApplication::focusWidget() == textField) {
            ready = true;
            answer("ready");
        }
    };
    QObject::connect(&application, &QApplication::focusChanged, announceReady);
    announceReady();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        if (!std::fgets(buffer, sizeof buffer, stdin)) {
            application.quit();
            return;
        }
        const QStringList words = QString::fromLatin1(buffer).simplified().split(QLatin1Char(' '));
        if (words.value(0) == QLatin1String("text")) {
            textField->setText(QString(words.value(1).toInt(), QLatin1Char('x')));
            textField->setFocus();
        } else if (words.value(0) == QLatin1String("focus")) {
            (words.value(1) == QLatin1String("password") ? passwordField : textField)->setFocus();
        } else if (words.value(0) == QLatin1String("clear")) {
            if (QWidget *focused = QApplication::focusWidget())
                focused->clearFocus();
        }
        answer("ok");
    });
    return application.exec();
}
