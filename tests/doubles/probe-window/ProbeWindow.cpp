// SPDX-License-Identifier: GPL-3.0-or-later
// A target application for the read-back tests: a window titled "Probe Window" with an ordinary
// text field and a password field, driven line by line on standard input and answering "ok" once
// each command is done:
//   text N          fill the ordinary field with N letters "x" and focus it
//   select word     fill the ordinary field with a character outside the Basic Multilingual
//                   Plane, " hello world", select "hello" and focus it
//   focus text      focus the ordinary field
//   focus password  focus the password field
//   clear           leave no widget focused
// It prints "ready" once its window is active and the ordinary field has the focus. Its widgets are
// on the accessibility bus when the desktop's accessibility is on as it starts. An argument gives its
// accessibility tree the shape of a toolkit's:
//   --focused-fillers  a dozen fillers ahead of the fields that all claim the focus, as some
//                      toolkits mark many elements focused at once
//   --hidden-panels    the fields sit below two panels that say they are not showing
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTextStream>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {
constexpr int kFillers = 12;

// The widgets whose accessible states the shapes change. Their classes name them from the start:
// Qt may ask for a widget's accessible interface as soon as the widget is made.
class FocusedFiller final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

class HiddenPanel final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
};

void answer(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A widget whose accessible states say what the shape needs, whatever the widget itself does.
class MarkedWidget final : public QAccessibleWidget {
public:
    MarkedWidget(QWidget *widget, QAccessible::Role role, bool focused, bool hidden)
        : QAccessibleWidget(widget, role)
        , m_focused(focused)
        , m_hidden(hidden)
    {
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_focused) {
            state.focusable = true;
            state.focused = true;
        }
        if (m_hidden)
            state.invisible = true;
        return state;
    }

private:
    bool m_focused;
    bool m_hidden;
};

QAccessibleInterface *markedWidgets(const QString &className, QObject *object)
{
    if (className == QLatin1String("FocusedFiller"))
        return new MarkedWidget(static_cast<QWidget *>(object), QAccessible::Grouping, true, false);
    if (className == QLatin1String("HiddenPanel"))
        return new MarkedWidget(static_cast<QWidget *>(object), QAccessible::Pane, false, true);
    return nullptr;
}
}

int main(int argc, char **argv)
{
    QAccessible::installFactory(&markedWidgets);
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();

    QWidget window;
    window.setWindowTitle(QStringLiteral("Probe Window"));
    auto *windowLayout = new QVBoxLayout(&window);
    if (arguments.contains(QStringLiteral("--focused-fillers"))) {
        for (int i = 0; i < kFillers; ++i)
            windowLayout->addWidget(new FocusedFiller);
    }
    QVBoxLayout *fieldLayout = windowLayout;
    if (arguments.contains(QStringLiteral("--hidden-panels"))) {
        for (int depth = 0; depth < 2; ++depth) {
            auto *panel = new HiddenPanel;
            fieldLayout->addWidget(panel);
            fieldLayout = new QVBoxLayout(panel);
        }
    }
    auto *textField = new QLineEdit;
    textField->setMaxLength(1 << 20);
    auto *passwordField = new QLineEdit;
    passwordField->setEchoMode(QLineEdit::Password);
    fieldLayout->addWidget(textField);
    fieldLayout->addWidget(passwordField);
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
        } else if (words.value(0) == QLatin1String("select")) {
            textField->setText(QStringLiteral("\U0001F600 hello world"));
            textField->setSelection(3, 5);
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

#include "ProbeWindow.moc"
