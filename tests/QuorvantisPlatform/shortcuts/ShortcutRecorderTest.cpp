// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeGlobalShortcuts.h>

#include <QKeySequenceEdit>
#include <QKeyEvent>
#include <QToolButton>

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace ShortcutRecorderTest {
// Drives a ShortcutRecorder with synthetic key events and clicks, and checks what it delivers,
// what it stores and when it suspends the global shortcuts. RecorderWindow shows the recorder over
// a FakeGlobalShortcuts and logs each change. A test calls listen to start recording by giving the
// field focus, types with typeIntoRecorder, and then compares the log, the stored entry and the
// field. The shortcuts must be suspended while the recorder listens and released once recording
// ends.
const QString kRecorderShortcutName = QStringLiteral("com.example.toggle");

// A key pressed and released on `widget`, as a person types it.
void typeIntoRecorder(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // sendEvent delivers at once and does not take ownership, so the events can live on the stack
    // and their direct effects are in place when the call returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(widget, &release);
}

// A recorder shown in an active window, what it delivered, and the field and button found as a
// screen reader finds them, by name.
struct RecorderWindow {
    RecorderWindow()
    {
        // The callback holds this, so the window must stay where it was built. An empty optional
        // in the log stands for a cleared shortcut.
        recorder.onChange = [this](std::optional<KeyCombination> combination) { changes.push_back(combination); };
        recorder.show();
        recorder.activateWindow();
        // Keyboard focus needs an active window, so listen could not work before this holds.
        EXPECT_TRUE(runUntil([this] { return recorder.isActiveWindow(); }));
        for (QWidget *child : recorder.findChildren<QWidget *>()) {
            // The field's inner line edit carries the same name.
            if (auto *edit = qobject_cast<QKeySequenceEdit *>(child); edit && child->accessibleName() == QStringLiteral("Recording shortcut"))
                field = edit;
            if (child->accessibleName() == QStringLiteral("Clear Recording shortcut"))
                clear = qobject_cast<QToolButton *>(child);
        }
    }
    void listen()
    {
        field->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(runUntil([this] { return recorder.isListening(); }));
    }

    // The recorder is built from the shortcuts, so they have to be declared first. The two
    // pointers stay null if no child carries the expected name.
    FakeGlobalShortcuts shortcuts;
    ShortcutRecorder recorder{shortcuts, kRecorderShortcutName, QStringLiteral("Recording shortcut")};
    QKeySequenceEdit *field = nullptr;
    QToolButton *clear = nullptr;
    std::vector<std::optional<KeyCombination>> changes;
};
}

using namespace ShortcutRecorderTest;

TEST(ShortcutRecorder, AChordIsStoredAndDeliveredAndTheGrabsPauseWhileItListens)
{
    RecorderWindow window;
    ASSERT_TRUE(window.field && window.clear);
    window.listen();
    EXPECT_TRUE(window.recorder.isListening());
    EXPECT_EQ(window.shortcuts.suspended, 1);

    typeIntoRecorder(window.field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    const KeyCombination controlAltK{XK_k, KeyCombination::control | KeyCombination::alt};
    // Comparing the whole list also shows that the chord was delivered once and not again on key
    // release.
    EXPECT_EQ(window.changes, (std::vector<std::optional<KeyCombination>>{controlAltK}));
    EXPECT_EQ(window.shortcuts.combination(kRecorderShortcutName), controlAltK);
    EXPECT_FALSE(window.recorder.isListening()) << "one chord ends the recording";
    EXPECT_EQ(window.shortcuts.suspended, 0);
    EXPECT_EQ(window.field->keySequence(), QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::Key_K));
}

TEST(ShortcutRecorder, TheClearButtonDeliversNoneAndRemovesTheEntry)
{
    RecorderWindow window;
    // The entry goes straight into the fake's map, so it does not show up in the log of changes.
    window.shortcuts.combinations.insert(kRecorderShortcutName, KeyCombination{XK_F5, 0});
    window.recorder.setFocus();
    window.clear->click();
    EXPECT_EQ(window.changes, (std::vector<std::optional<KeyCombination>>{std::nullopt}));
    // The entry must be gone from the map, not kept with an empty value.
    EXPECT_FALSE(window.shortcuts.combinations.contains(kRecorderShortcutName));
    EXPECT_TRUE(window.field->keySequence().isEmpty());
}

TEST(ShortcutRecorder, EscapeAndChordsNoShortcutCanUseChangeNothing)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } const cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier},
        {"a key without a keysym", Qt::Key_VolumeUp, Qt::ControlModifier},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        RecorderWindow window;
        window.shortcuts.combinations.insert(kRecorderShortcutName, KeyCombination{XK_F5, 0});
        window.listen();
        // Pressing Control comes first in a real chord, so it must neither end the recording nor
        // count as a result.
        typeIntoRecorder(window.field, Qt::Key_Control, Qt::ControlModifier);
        EXPECT_TRUE(window.recorder.isListening()) << "a modifier alone is no chord";
        typeIntoRecorder(window.field, item.key, item.modifiers);
        EXPECT_TRUE(window.changes.empty());
        EXPECT_EQ(window.shortcuts.combination(kRecorderShortcutName), (KeyCombination{XK_F5, 0}));
        EXPECT_FALSE(window.recorder.isListening());
        EXPECT_EQ(window.shortcuts.suspended, 0);
        // F5 was stored after the recorder had been built, so the field can show it only if the
        // recorder reads the stored entry again.
        EXPECT_EQ(window.field->keySequence(), QKeySequence(Qt::Key_F5));
    }
}
