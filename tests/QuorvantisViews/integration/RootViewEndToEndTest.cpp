// SPDX-License-Identifier: GPL-3.0-or-later
// A capture made through the main window's content by XTest keys alone, on real components: the
// engine driver on the sound server's test tone, the recognizer stand-in under the real sandbox
// launcher. Read over AT-SPI as a screen reader reads it: the meter moves and the time runs while
// recording, and the finished recording's transcript page and the Library show the stand-in's text.
#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

#include <QRegularExpression>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace {
using namespace std::chrono_literals;

// The first element on screen below `node` (or it) that `accepts`; null if none.
const AccessibleNode *firstShowing(const AccessibleNode &node, const std::function<bool(const AccessibleNode &)> &accepts)
{
    if (node.has(QStringLiteral("showing")) && accepts(node))
        return &node;
    for (const AccessibleNode &child : node.children) {
        if (const AccessibleNode *found = firstShowing(child, accepts))
            return found;
    }
    return nullptr;
}

// The tree of `pid` once `holds` accepts it, read again until `timeout`; the last one read.
AccessibleNode endToEndTreeOnce(AccessibleTree &tree, qint32 pid, const std::function<bool(const AccessibleNode &)> &holds,
                                std::chrono::milliseconds timeout, bool &held)
{
    AccessibleNode last;
    held = runUntil([&] {
        last = waitFor(tree.application(pid, 10s), 15s);
        return holds(last);
    }, timeout);
    return last;
}

}

TEST(RootViewEndToEnd, ACaptureStartedAndStoppedByKeysEndsInItsTranscriptAndTheLibrary)
{
    AccessibleTree tree;
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    ViewHostProcess window(QStringLiteral(QUORVANTIS_RECORDING_WINDOW),
                           { .view = QStringLiteral("root"), .size = { 1000, 640 }, .deadline = 20s });
    ASSERT_TRUE(window.isReady());
    const qint32 pid = window.pid();

    // From the sidebar's first row back to the page's last control, the record button.
    waitFor(tree.nextFocus(pid, QStringLiteral("New recording"), 5s), 10s);
    hands.press(XK_Shift_L);
    hands.tap(XK_Tab);
    hands.release(XK_Shift_L);
    waitFor(tree.nextFocus(pid, QStringLiteral("Start recording"), 5s), 10s);
    hands.tap(XK_space);

    // While recording: the meter rises from silence to the tone's level and the time passes a second.
    const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d$"));
    QString level;
    bool held = false;
    AccessibleNode recording = endToEndTreeOnce(tree, pid, [&](const AccessibleNode &application) {
        if (const AccessibleNode *meter = application.findShowing(QStringLiteral("Microphone level")))
            level = meter->value;
        const AccessibleNode *elapsed = firstShowing(application, [&](const AccessibleNode &node) {
            return time.match(node.name).hasMatch() && node.name != QStringLiteral("00:00");
        });
        return level.toDouble() > 0 && elapsed;
    }, 20s, held);
    ASSERT_TRUE(held) << "level " << level.toStdString() << "\n" << recording.outline();
    ASSERT_NE(recording.find(QStringLiteral("push button"), QStringLiteral("Stop recording")), nullptr) << recording.outline();

    // The focus stays on the button, which now stops.
    waitFor(tree.nextFocus(pid, QStringLiteral("Stop recording"), 5s), 10s);
    hands.tap(XK_space);
    const AccessibleNode transcript = endToEndTreeOnce(tree, pid, [](const AccessibleNode &application) {
        return firstShowing(application, [](const AccessibleNode &node) {
                   return node.text.contains(QStringLiteral("hello from the tone"));
               }) != nullptr;
    }, 40s, held);
    ASSERT_TRUE(held) << transcript.outline();

    // The keyboard goes on to the transcript page's first control, which is named; every control
    // it passes on the way is named too. The way is "Stop transcribing", which holds the keyboard
    // while the transcript is finished and goes with the recorder page, often before a reader asks
    // its name: gone, it is unknown. Back from the page through the sidebar, which lists the new
    // recording, to the Library.
    for (AccessibleNode heard = waitFor(tree.nextFocus(pid, 5s), 10s);; heard = waitFor(tree.nextFocus(pid, 5s), 10s)) {
        EXPECT_TRUE(heard.has(QStringLiteral("defunct")) || !heard.name.isEmpty())
            << "the focus landed on an unnamed " << heard.role.toStdString();
        if (heard.name == QStringLiteral("Play recording"))
            break;
    }
    for (const char *name : { "Profile and settings, Ada", "Open hello from the tone", "Paste history", "Library" }) {
        SCOPED_TRACE(name);
        hands.press(XK_Shift_L);
        hands.tap(XK_Tab);
        hands.release(XK_Shift_L);
        waitFor(tree.nextFocus(pid, QString::fromLatin1(name), 5s), 10s);
    }
    hands.tap(XK_space);
    const AccessibleNode library = endToEndTreeOnce(tree, pid, [](const AccessibleNode &application) {
        return application.findShowing(QStringLiteral("Search recordings")) != nullptr
            && firstShowing(application, [](const AccessibleNode &node) {
                   return node.name == QStringLiteral("Open hello from the tone");
               });
    }, 10s, held);
    ASSERT_TRUE(held) << library.outline();
}
