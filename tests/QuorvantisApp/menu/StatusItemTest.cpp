// SPDX-License-Identifier: GPL-3.0-or-later
// The tray item: what its indicator shows of the recorder, and when it is there.
#include "MenuApplication.h"

#include <QuorvantisApp/menu/StatusIndicator.h>

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace StatusItemTest {
using Length = StatusIndicator::Length;

// The defaults stand for a recorder at zero seconds, with no confirmed delivery and live
// transcription available, so a row passes only what differs from that.
SessionSnapshot snapshotOf(RecordingPhase phase, double elapsed = 0, bool confirmed = false,
                           LiveTranscriptionState live = LiveTranscriptionState::available())
{
    return SessionSnapshot { .phase = phase, .elapsed = elapsed, .liveTranscriptionState = live, .deliveryConfirmed = confirmed };
}

TEST(StatusIndicator, ShowsTheRecordersStateAsSymbolDescriptionAndTitle)
{
    // Each expected indicator gives length, symbol, description and title, in that order. The rows
    // fix the edges: 65.9 s shows as 01:05, so fractions are cut and not rounded up; 3605 s shows
    // as 1:00:05, with an hour part that is not padded. A confirmed delivery changes the indicator
    // only while finalizing with live transcription available: the idle row is confirmed too and
    // still shows the microphone.
    const struct {
        const char *name;
        SessionSnapshot snapshot;
        StatusIndicator expected;
        // Kept as its own column because it is not always the description and title joined.
        // "Recording" and " 01:05" give "Recording 01:05", but "Pasted" and " Pasted" give only
        // "Pasted".
        QString toolTip;
    } cases[] = {
        { "65 s into a recording", snapshotOf(RecordingPhase::recording, 65),
          { Length::variable, u"record.circle"_s, u"Recording"_s, u" 01:05"_s }, u"Recording 01:05"_s },
        { "paused", snapshotOf(RecordingPhase::paused, 65.9),
          { Length::variable, u"pause.circle"_s, u"Recording"_s, u" 01:05"_s }, u"Recording 01:05"_s },
        { "starting", snapshotOf(RecordingPhase::starting),
          { Length::variable, u"record.circle"_s, u"Recording"_s, u" 00:00"_s }, u"Recording 00:00"_s },
        { "finalizing after a confirmed delivery", snapshotOf(RecordingPhase::finalizing, 12, true),
          { Length::variable, u"checkmark.circle"_s, u"Pasted"_s, u" Pasted"_s }, u"Pasted"_s },
        { "confirmed, live transcription unavailable", snapshotOf(RecordingPhase::finalizing, 12, true,
                                                                   LiveTranscriptionState::unavailable()),
          { Length::variable, u"record.circle"_s, u"Recording"_s, u" 00:12"_s }, u"Recording 00:12"_s },
        { "finalizing, not confirmed", snapshotOf(RecordingPhase::finalizing, 12),
          { Length::variable, u"record.circle"_s, u"Recording"_s, u" 00:12"_s }, u"Recording 00:12"_s },
        { "an hour and five seconds", snapshotOf(RecordingPhase::recording, 3605),
          { Length::variable, u"record.circle"_s, u"Recording"_s, u" 1:00:05"_s }, u"Recording 1:00:05"_s },
        { "idle", snapshotOf(RecordingPhase::ready, 0, true),
          { Length::square, u"mic"_s, u"Quorvantis"_s, QString() }, u"Quorvantis"_s },
        { "failed", snapshotOf(RecordingPhase::failed, 30),
          { Length::square, u"mic"_s, u"Quorvantis"_s, QString() }, u"Quorvantis"_s },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The indicator comes from the snapshot alone, so these rows need no launched application.
        const StatusIndicator indicator = StatusIndicator::of(entry.snapshot);
        EXPECT_EQ(indicator.length, entry.expected.length);
        EXPECT_EQ(indicator.symbol, entry.expected.symbol);
        EXPECT_EQ(indicator.description, entry.expected.description);
        EXPECT_EQ(indicator.title, entry.expected.title);
        EXPECT_EQ(indicator.toolTip(), entry.toolTip);
    }
}

TEST(StatusItem, FollowsThePreferenceAndMakesAFreshItemWithItsMenu)
{
    MenuApplication application;
    QSystemTrayIcon *first = application.delegate().statusItem();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toolTip(), u"Quorvantis"_s);
    EXPECT_FALSE(first->icon().isNull());

    // Both preference changes come before the recording snapshot below, because a session that is
    // recording would not take them.
    application.setShowMenuBar(false);
    EXPECT_EQ(application.delegate().statusItem(), nullptr);

    application.setShowMenuBar(true);
    // The item is asked for anew, since statusItem() was null in between and `first` no longer
    // stands for it.
    QSystemTrayIcon *again = application.delegate().statusItem();
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isVisible());
    // Set only after the second item exists, so the tool tip and the "Stop Recording" entry show
    // that the new item follows the recorder as the first one did.
    application.setSnapshot(snapshotOf(RecordingPhase::recording, 2));
    EXPECT_EQ(again->toolTip(), u"Recording 00:02"_s);
    // The menu is flattened to text so that one comparison covers order, wording and enabled
    // state. A separator becomes "-" and a disabled entry gains " (off)"; as no expected title
    // ends that way, every entry must be enabled.
    QStringList titles;
    for (QAction *item : again->contextMenu()->actions())
        titles.append(item->isSeparator() ? u"-"_s : item->text() + (item->isEnabled() ? QString() : u" (off)"_s));
    EXPECT_EQ(titles, (QStringList { u"Show Quorvantis"_s, u"Stop Recording"_s, u"-"_s, u"Settings…"_s,
                                     u"Quit Quorvantis"_s }));
    // Separators are visited as well; they are actions too, with an empty shortcut.
    for (QAction *item : again->contextMenu()->actions())
        EXPECT_TRUE(item->shortcut().isEmpty());
}

TEST(StatusItem, ItsToolTipFollowsTheRecorder)
{
    MenuApplication application;
    application.setSnapshot(snapshotOf(RecordingPhase::recording, 65));
    EXPECT_EQ(application.delegate().statusItem()->toolTip(), u"Recording 01:05"_s);
    EXPECT_EQ(application.delegate().statusIndicator().symbol, u"record.circle"_s);
    // The elapsed time is still 66 s here, yet the tool tip drops it: the confirmed delivery takes
    // the place of the clock.
    application.setSnapshot(snapshotOf(RecordingPhase::finalizing, 66, true));
    EXPECT_EQ(application.delegate().statusItem()->toolTip(), u"Pasted"_s);
    // setPhase builds a new snapshot from the phase alone, so the elapsed time and the confirmed
    // delivery go back to their defaults as well.
    application.setPhase(RecordingPhase::ready);
    EXPECT_EQ(application.delegate().statusItem()->toolTip(), u"Quorvantis"_s);
    EXPECT_EQ(application.delegate().statusIndicator().length, Length::square);
}

TEST(StatusItem, IsAbsentWithoutATrayAndInTheSelfCheck)
{
    // The temporary application lives until the end of the whole expression, long enough for the
    // pointer to be read and compared with null.
    EXPECT_EQ(MenuApplication({}, false).delegate().statusItem(), nullptr);
    // This one has a tray, as trayAvailable defaults to true, so only the flag can keep the item
    // away.
    MenuApplication checking({ u"--check-ui"_s });
    EXPECT_EQ(checking.delegate().statusItem(), nullptr);
    checking.setShowMenuBar(true);
    EXPECT_EQ(checking.delegate().statusItem(), nullptr);
}

// A tray that comes after the launch shows the item, one that goes takes it, and one that comes
// back gets a fresh item, with the recorder's state; the self-check never shows one.
TEST(StatusItem, ComesAndGoesWithTheTray)
{
    MenuApplication application({}, false);
    // The snapshot arrives while there is no item to update. The 00:03 below must therefore be
    // read from the session when the item is made, not from a later change.
    application.setSnapshot(snapshotOf(RecordingPhase::recording, 3));
    application.launch.tray.set(true);
    QSystemTrayIcon *first = application.delegate().statusItem();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->toolTip(), u"Recording 00:03"_s);

    application.launch.tray.set(false);
    EXPECT_EQ(application.delegate().statusItem(), nullptr);
    // No snapshot is sent between the two trays, so the second item also has to take its tool tip
    // from the current state.
    application.launch.tray.set(true);
    ASSERT_NE(application.delegate().statusItem(), nullptr);
    EXPECT_EQ(application.delegate().statusItem()->toolTip(), u"Recording 00:03"_s);

    // The session takes a preference only while it is idle.
    application.setPhase(RecordingPhase::ready);
    application.setShowMenuBar(false);
    // Stops the test if the preference did not change, since the missing item below would then
    // prove nothing about it.
    ASSERT_FALSE(application.session().preferences().showMenuBar);
    // Taking the tray away and bringing it back repeats the path that made an item above, now with
    // the preference off.
    application.launch.tray.set(false);
    application.launch.tray.set(true);
    EXPECT_EQ(application.delegate().statusItem(), nullptr) << "the preference still holds";

    MenuApplication checking({ u"--check-ui"_s }, false);
    checking.launch.tray.set(true);
    EXPECT_EQ(checking.delegate().statusItem(), nullptr);
}

TEST(StatusItem, ItsItemsRunTheDelegatesCommands)
{
    MenuApplication application({ u"--preview"_s });
    // Starts away from the settings page, so that the page seen after the trigger can only come
    // from the menu.
    application.session().setPage(ProductPage::history);
    // Positions count the separator: 0 shows the window, 1 is the recording entry, 2 the
    // separator, 3 the settings and 4 quitting. Adding an entry to the menu shifts the numbers
    // used below.
    QList<QAction *> items = application.delegate().statusItem()->contextMenu()->actions();
    items.at(3)->trigger();
    EXPECT_EQ(application.session().page(), ProductPage::settings);
    EXPECT_EQ(application.session().settingsPage(), SettingsPage::general);
    items.at(4)->trigger();
    EXPECT_TRUE(application.delegate().hasTerminated());
}
}
