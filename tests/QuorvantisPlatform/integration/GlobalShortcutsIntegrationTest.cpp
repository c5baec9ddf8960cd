// SPDX-License-Identifier: GPL-3.0-or-later
// Global shortcuts grabbed on the X server of the test session and pressed through XTest, while
// the test peer's window has the focus or another client holds a grab of its own.
#include <QuorvantisPlatform/linux/X11GlobalShortcuts.h>
#include <QuorvantisPlatform/shortcuts/ShortcutRecorder.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestPeer.h>
#include <tests/support/X11TestKeys.h>

#include <QFile>

#include <gtest/gtest.h>

#include <X11/XKBlib.h>

using namespace Qt::StringLiterals;

namespace GlobalShortcutsIntegrationTest {
// Grabs key combinations through X11GlobalShortcuts on a running X server, taps them with
// X11TestKeys and checks which handlers ran. The fixture's handlers for kGlobalShortcutName append
// to events, and a second name on F9 serves as a sentinel that counts its releases. settle() taps
// F9 and waits for that count, after which a test can say that earlier keys caused nothing more.
// SetUp enables the sentinel alone, so a test has to enable the main name itself. Test peers and a
// second X11GlobalShortcuts act as other clients.
const QString kGlobalShortcutName = u"com.example.toggle"_s;
const QString kSentinelName = u"com.example.sentinel"_s;
constexpr KeyCombination kGlobalShortcutF5{XK_F5, 0};

// Warnings logged while one is alive.
class GlobalShortcutWarnings {
public:
    // Keep one alive at a time: s_previous is shared, so a second object would store collect as
    // its own previous handler and recurse.
    GlobalShortcutWarnings() { s_previous = qInstallMessageHandler(collect); }
    ~GlobalShortcutWarnings() { qInstallMessageHandler(s_previous); }
    // Static, because a Qt message handler is a plain function pointer that carries no object.
    static inline QStringList warnings;

private:
    static void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (type == QtWarningMsg)
            warnings.append(message);
        // Passes every message on, warning or not, so that the test's output still shows it.
        s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
};

class GlobalShortcutsOnX11 : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(keys.isOpen()) << "no X display: run under scripts/ci-services";
        shortcuts = X11GlobalShortcuts::open(home.filePath(u"shortcuts.json"_s));
        shortcuts->addKeyDownHandler(kGlobalShortcutName, [this] { events.append(u"down"_s); });
        shortcuts->addKeyUpHandler(kGlobalShortcutName, [this] { events.append(u"up"_s); });
        // Counts the release, the second half of the tap, so the sentinel's press is over as well
        // once the count rises.
        shortcuts->addKeyUpHandler(kSentinelName, [this] { ++sentinels; });
        shortcuts->setCombination(kSentinelName, KeyCombination{XK_F9, 0});
        shortcuts->enable({kSentinelName});
    }
    // Waits until every key sent before has been handled: the server delivers a later key after
    // them.
    bool settle()
    {
        // Read before the tap, so that an earlier sentinel is not taken for this one: with 2
        // counted so far, it waits for 3.
        const int expected = sentinels + 1;
        keys.tap(XK_F9);
        return runUntil([&] { return sentinels >= expected; });
    }
    void enableF5()
    {
        shortcuts->setCombination(kGlobalShortcutName, kGlobalShortcutF5);
        shortcuts->enable({kGlobalShortcutName});
    }
    // Waits for at least `count` entries, not for exactly that many, since a held key goes on
    // adding presses.
    bool waitForEvents(qsizetype count)
    {
        return runUntil([&] { return events.size() >= count; });
    }
    // Whether the locked modifier `mask` is on, as the server's keyboard state says.
    static bool isLockOn(unsigned int mask)
    {
        X11DisplayPointer display = openX11Display();
        XkbStateRec state{};
        XkbGetState(display.get(), XkbUseCoreKbd, &state);
        // locked_mods leaves out modifiers that are merely held down, so this tells a lock that is
        // on from a lock key being pressed.
        return (state.locked_mods & mask) != 0;
    }

    TemporaryHome home;
    X11TestKeys keys;
    std::shared_ptr<X11GlobalShortcuts> shortcuts;
    QStringList events;
    int sentinels = 0;
};

// X matches a grab against the exact modifier state, and the locks are part of it: F5 with Num
// Lock on is another combination to the server than F5 alone. Each row must still give the same
// two events.
TEST_F(GlobalShortcutsOnX11, APressAndReleaseCallKeyDownThenKeyUpOnceWhateverTheLocks)
{
    enableF5();
    struct Case {
        const char *name;
        unsigned long lockKey; // 0: none
        // Num Lock has no fixed modifier in X. Mod2 is its usual place, and the isLockOn check
        // ends the test where that does not hold.
        unsigned int mask;
    } const cases[] = {
        {"no lock", 0, 0},
        {"Num Lock", XK_Num_Lock, Mod2Mask},
        {"Caps Lock", XK_Caps_Lock, LockMask},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        if (item.lockKey) {
            keys.tap(item.lockKey);
            ASSERT_TRUE(isLockOn(item.mask));
        }
        events.clear();
        keys.tap(XK_F5);
        ASSERT_TRUE(settle());
        EXPECT_EQ(events, (QStringList{u"down"_s, u"up"_s}));
        // The lock belongs to the server, so it would stay on for the next row and the next test;
        // a second tap switches it off.
        if (item.lockKey)
            keys.tap(item.lockKey);
    }
}

// X by default reports a repeating key as pairs of release and press. The single "up" shows that
// the releases in between are not passed on as real ones.
TEST_F(GlobalShortcutsOnX11, AHeldKeyRepeatsItsPressAndReleasesOnce)
{
    enableF5();
    keys.press(XK_F5);
    // F5 is still down here, so the four events are the first press and three repeats.
    ASSERT_TRUE(waitForEvents(4)) << "the server repeats a held key";
    keys.release(XK_F5);
    // Lets repeats still under way and the release arrive, so that the counts below are final.
    ASSERT_TRUE(settle());
    EXPECT_EQ(events.count(u"up"_s), 1);
    EXPECT_EQ(events.last(), u"up"_s);
    EXPECT_GE(events.count(u"down"_s), 4);
}

TEST_F(GlobalShortcutsOnX11, ADisabledNameLetsItsKeyReachTheFocusedWindow)
{
    TestPeer focused({u"keys"_s});
    ASSERT_TRUE(focused.waitUntilReady());
    enableF5();
    keys.tap(XK_F5);
    ASSERT_TRUE(waitForEvents(2));

    shortcuts->disable({kGlobalShortcutName});
    keys.tap(XK_F5);
    ASSERT_TRUE(settle());
    // The first F5 went to the grab and not to the window. The F9 from settle() is missing too, as
    // the sentinel's grab takes it.
    EXPECT_EQ(focused.linesAfterReady(2), (QStringList{u"down F5"_s, u"up F5"_s})) << "only the second press";
    EXPECT_EQ(events.size(), 2);
}

TEST_F(GlobalShortcutsOnX11, ACombinationAnotherClientHoldsIsLoggedOnceAndReportedTaken)
{
    // The peer has to hold F6 before the shortcut asks for it: X gives a grab to the first client
    // and refuses the next.
    TestPeer holder({u"grab"_s, u"F6"_s});
    ASSERT_TRUE(holder.waitUntilReady());
    const KeyCombination f6{XK_F6, 0};
    EXPECT_TRUE(shortcuts->isTaken(f6));
    EXPECT_FALSE(shortcuts->isTaken(KeyCombination{XK_F7, KeyCombination::control}));

    GlobalShortcutWarnings log;
    shortcuts->setCombination(kGlobalShortcutName, f6);
    shortcuts->enable({kGlobalShortcutName});
    // Disabling and enabling again repeats the failed grab, and the warning must not be repeated
    // with it.
    shortcuts->disable({kGlobalShortcutName});
    shortcuts->enable({kGlobalShortcutName});
    EXPECT_EQ(GlobalShortcutWarnings::warnings.filter(u"another application holds"_s).size(), 1);

    keys.tap(XK_F6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(holder.linesAfterReady(2), (QStringList{u"down F6"_s, u"up F6"_s}));
    EXPECT_TRUE(events.isEmpty());
}

TEST_F(GlobalShortcutsOnX11, ARecorderListeningGetsTheKeysAndTheGrabsComeBackAfter)
{
    enableF5();
    // A second instance with its own store plays the other application, as a grab looks taken only
    // to those who do not hold it.
    auto other = X11GlobalShortcuts::open(home.filePath(u"other.json"_s));
    EXPECT_TRUE(other->isTaken(kGlobalShortcutF5)) << "another client sees our grab";
    EXPECT_FALSE(shortcuts->isTaken(kGlobalShortcutF5)) << "our own grab is not taken";

    // suspend() drops the grabs but leaves the names enabled, so resume() brings F5 back without
    // another enable().
    shortcuts->suspend();
    EXPECT_FALSE(other->isTaken(kGlobalShortcutF5));
    shortcuts->resume();
    EXPECT_TRUE(other->isTaken(kGlobalShortcutF5));
    keys.tap(XK_F5);
    EXPECT_TRUE(waitForEvents(2));

    shortcuts.reset();
    EXPECT_FALSE(other->isTaken(kGlobalShortcutF5)) << "no grab of ours outlives the package";
}

TEST_F(GlobalShortcutsOnX11, ANewCombinationForAnEnabledNameIsGrabbedAtOnce)
{
    enableF5();
    shortcuts->setCombination(kGlobalShortcutName, KeyCombination{XK_k, KeyCombination::control | KeyCombination::alt});
    // An octal mode: the owner may read and write, group and others nothing.
    EXPECT_EQ(fileMode(home.filePath(u"shortcuts.json"_s)), 0600);
    // The modifiers go down before the letter and come up after it, so that the server sees both
    // held when K is pressed.
    keys.press(XK_Control_L);
    keys.press(XK_Alt_L);
    keys.tap(XK_k);
    keys.release(XK_Alt_L);
    keys.release(XK_Control_L);
    ASSERT_TRUE(waitForEvents(2));
    // Drops the two events of the new combination, so that the list below speaks for F5 alone.
    events.clear();
    keys.tap(XK_F5);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(events.isEmpty()) << "the old combination was let go";
}

TEST_F(GlobalShortcutsOnX11, AnUnreadableStoreIsNotOverwrittenByEnabling)
{
    const QString path = home.filePath(u"shortcuts.json"_s);
    {
        QFile file(path);
        // WriteOnly also truncates, so what SetUp stored for the sentinel is gone and the broken
        // text is all there is. Leaving the scope closes the file and flushes the text to disk.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("{broken");
    }
    shortcuts->enable({kGlobalShortcutName});
    EXPECT_EQ(shortcuts->combination(kGlobalShortcutName), std::nullopt);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{broken"));
}

TEST_F(GlobalShortcutsOnX11, AGrabbedKeyReachesAListeningRecorderAndNoHandler)
{
    enableF5();
    std::vector<std::optional<KeyCombination>> changes;
    ShortcutRecorder recorder(*shortcuts, kGlobalShortcutName, u"Recording shortcut"_s);
    recorder.onChange = [&changes](std::optional<KeyCombination> combination) { changes.push_back(combination); };
    recorder.show();
    recorder.activateWindow();
    // Keyboard focus goes to the active window, so the recorder has to become active before
    // setFocus can make it listen.
    ASSERT_TRUE(runUntil([&] { return recorder.isActiveWindow(); }));
    recorder.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return recorder.isListening(); }));

    keys.press(XK_Control_L);
    keys.press(XK_Alt_L);
    keys.tap(XK_k);
    keys.release(XK_Alt_L);
    keys.release(XK_Control_L);
    ASSERT_TRUE(runUntil([&] { return !changes.empty(); }));
    const KeyCombination controlAltK{XK_k, KeyCombination::control | KeyCombination::alt};
    EXPECT_EQ(changes, (std::vector<std::optional<KeyCombination>>{controlAltK}));
    // A separate ShortcutStore reads the file again, so this checks what was saved and not what
    // `shortcuts` has in memory.
    EXPECT_EQ(ShortcutStore(home.filePath(u"shortcuts.json"_s)).combination(kGlobalShortcutName), controlAltK);

    // The first combination ended the recording, so the recorder is given the focus again to
    // listen for a second one.
    recorder.setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(runUntil([&] { return recorder.isListening(); }));
    keys.tap(XK_F5);
    ASSERT_TRUE(runUntil([&] { return changes.size() == 2; }));
    EXPECT_EQ(changes.back(), kGlobalShortcutF5);
    EXPECT_TRUE(events.isEmpty()) << "the grab was let go while the recorder listened";

    // Recording F5 has stopped the listening and made F5 the name's combination again, so the next
    // tap belongs to the handlers.
    ASSERT_FALSE(recorder.isListening());
    keys.tap(XK_F5);
    EXPECT_TRUE(waitForEvents(2)) << "and taken again after";
}
}
