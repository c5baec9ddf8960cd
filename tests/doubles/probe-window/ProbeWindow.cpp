// SPDX-License-Identifier: GPL-3.0-or-later
// A target application for the read-back tests: a window titled "Probe Window" with an ordinary
// text field and a password field, driven line by line on standard input and answering "ok" once
// each command is done:
//   text N          fill the ordinary field with N letters "x" and focus it
//   select word     fill the ordinary field with a character outside the Basic Multilingual
//                   Plane, " hello world", select "hello" and focus it
//   focus text      focus the ordinary field
//   focus password  focus the password field
//   password N      fill the password field with N letters "x" and focus it
//   clear           leave no widget focused
// It prints "ready" once its window is active, by its own focus and by the window manager's word
// (the root window's _NET_ACTIVE_WINDOW), and the ordinary field has the focus. Its widgets are
// on the accessibility bus when the desktop's accessibility is on as it starts. An argument gives its
// accessibility tree the shape of a toolkit's:
//   --focused-fillers  a dozen fillers ahead of the fields that all claim the focus, as some
//                      toolkits mark many elements focused at once
//   --hidden-panels    the fields sit below two panels that say they are not showing
//   --labels-ahead     seven hundred labels ahead of the fields, more elements than a walk of the
//                      tree looks at
//   --rebuilding-labels  sixty labels ahead of the fields, thrown away and made anew ten times a
//                      second: the tree changes while it is read
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <unistd.h>

namespace {
constexpr int kFillers = 12;
constexpr int kLabelsAhead = 700;
constexpr int kRebuiltLabels = 60;
constexpr std::chrono::milliseconds kRebuildInterval{100};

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

// The window manager's active window, watched on an X connection of its own: `changed` runs when
// the root window's _NET_ACTIVE_WINDOW may have changed. Focus comes to a window before the window
// manager has said so; a reader of the property in between would not find it active yet.
class ActiveWindowWatch {
public:
    explicit ActiveWindowWatch(std::function<void()> changed)
        : m_connection(xcb_connect(nullptr, nullptr))
        , m_changed(std::move(changed))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        constexpr char name[] = "_NET_ACTIVE_WINDOW";
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, sizeof name - 1, name), nullptr),
            &std::free);
        if (!atom)
            return;
        m_activeWindow = atom->atom;
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &events);
        xcb_flush(m_connection);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection))
                std::free(event);
            m_changed();
        });
    }
    ~ActiveWindowWatch() { xcb_disconnect(m_connection); }
    ActiveWindowWatch(const ActiveWindowWatch &) = delete;
    ActiveWindowWatch &operator=(const ActiveWindowWatch &) = delete;

    bool names(WId window)
    {
        if (!m_notifier)
            return false;
        const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_connection, xcb_get_property(m_connection, 0, m_root, m_activeWindow, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        // Events that came in along with the reply were read off the socket with it, so the
        // notifier never hears of them: a change made after the server answered would be lost, and
        // the window never found active. They are announced here instead, once this reading is done.
        bool changedMeanwhile = false;
        while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection)) {
            changedMeanwhile = true;
            std::free(event);
        }
        if (changedMeanwhile)
            QMetaObject::invokeMethod(m_notifier.get(), m_changed, Qt::QueuedConnection);
        return reply && xcb_get_property_value_length(reply.get()) == 4
            && *static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get())) == window;
    }

private:
    xcb_connection_t *m_connection;
    std::function<void()> m_changed;
    xcb_window_t m_root = XCB_WINDOW_NONE;
    xcb_atom_t m_activeWindow = XCB_ATOM_NONE;
    std::unique_ptr<QSocketNotifier> m_notifier;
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
    if (arguments.contains(QStringLiteral("--labels-ahead"))) {
        auto *labels = new QWidget;
        auto *labelLayout = new QVBoxLayout(labels);
        for (int i = 0; i < kLabelsAhead; ++i)
            labelLayout->addWidget(new QLabel(QStringLiteral("Label %1").arg(i)));
        auto *scrolled = new QScrollArea;
        scrolled->setWidget(labels);
        windowLayout->addWidget(scrolled);
    }
    QTimer rebuilding;
    if (arguments.contains(QStringLiteral("--rebuilding-labels"))) {
        auto *labels = new QWidget;
        windowLayout->addWidget(labels);
        auto *labelLayout = new QVBoxLayout(labels);
        QObject::connect(&rebuilding, &QTimer::timeout, [labels, labelLayout, generation = 0]() mutable {
            ++generation;
            for (QLabel *label : labels->findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
                delete label;
            for (int i = 0; i < kRebuiltLabels; ++i)
                labelLayout->addWidget(new QLabel(QStringLiteral("Label %1.%2").arg(generation).arg(i)));
        });
        rebuilding.start(kRebuildInterval);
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
    std::function<void()> announceReady;
    ActiveWindowWatch activeWindow([&] { announceReady(); });
    announceReady = [&] {
        if (!ready && QApplication::focusWidget() == textField && activeWindow.names(window.winId())) {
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
        } else if (words.value(0) == QLatin1String("password")) {
            passwordField->setText(QString(words.value(1).toInt(), QLatin1Char('x')));
            passwordField->setFocus();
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
