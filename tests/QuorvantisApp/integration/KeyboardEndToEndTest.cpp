// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable used by keyboard alone and read over AT-SPI, as a screen reader's user meets
// it: on every page (Library, transcript, paste history, recorder, help, each settings pane, the
// first-run account screen) Tab goes round the whole window, toolbar first; every stop is named,
// no focusable control is skipped, and each control's name holds the words it shows. The menu's
// keys, Return on sidebar rows, the Library's list keys and its rows' context menu are used as a
// person uses them, and a recording made with the default settings is started and stopped by keys.
#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <tests/QuorvantisApp/integration/AccessibleApplication.h>
#include <tests/QuorvantisApp/integration/ApplicationControl.h>
#include <tests/support/AccessibilitySwitch.h>
#include <tests/support/ApplicationProcess.h>
#include <tests/support/EventLoop.h>
#include <tests/support/X11Tool.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QUuid>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <optional>

// Xlib's macros last, after every header they would break.
#include "KeyboardUser.h"

#include <X11/Xutil.h>
#include <X11/keysym.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace KeyboardEndToEndTest {

using namespace application_control;

struct Recording {
    QString title;
    QString text;
    double duration;
};

// Newest first, as the Library lists them.
const Recording kRecordings[] = {
    { u"Weekly notes"_s, u"Move the design review to Thursday."_s, 42 },
    { u"Grocery list"_s, u"Oat milk, lemons and coffee."_s, 12 },
    { u"Call with Sam"_s, u"Sam sends the contract on Friday."_s, 125 },
};

// The Library of the Local Library folder in `state`: the recordings above, made an hour apart,
// and one paste of the newest.
void writeLibrary(const QString &state)
{
    const double now = ReferenceDate::fromDateTime(QDateTime::currentDateTimeUtc()).secondsSinceReferenceDate;
    LibraryArchive archive;
    double createdAt = now;
    for (const Recording &recording : kRecordings) {
        archive.recordings.append(RecordingItem::make({
            .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .title = recording.title,
            .createdAt = { createdAt },
            .duration = recording.duration,
            .segments = { TranscriptSegment { .id = QUuid::createUuid(), .start = 0, .text = recording.text } },
            .isSaved = true,
            .transcriptionState = RecordingTranscriptionState::complete,
        }));
        createdAt -= 3600;
    }
    archive.receipts.append(PasteReceipt::make({ .id = QUuid::createUuid().toString(QUuid::WithoutBraces),
                                                 .recordingID = archive.recordings.first().id,
                                                 .destination = u"Editor"_s,
                                                 .text = kRecordings[0].text,
                                                 .createdAt = { now },
                                                 .delivery = PasteDelivery::confirmed }));
    archive.write(QDir(state).filePath(u"Local Library"_s));
}

// The stops from the first whose name holds `text` on, round to the one before it: the window as
// the eye reads it when `text` is its first control.
QList<AccessibleNode> from(const QList<AccessibleNode> &stops, const QString &text)
{
    for (qsizetype index = 0; index < stops.size(); ++index) {
        if (stops[index].name.contains(text))
            return stops.mid(index) + stops.mid(0, index);
    }
    ADD_FAILURE() << "no stop holds \"" << text.toStdString() << "\": " << KeyboardUser::describe(stops).toStdString();
    return stops;
}

// Whether each text of `shown` is in a stop's name, in this order, one stop for each.
testing::AssertionResult namesHoldInOrder(const QList<AccessibleNode> &stops, const QStringList &shown)
{
    qsizetype next = 0;
    for (const QString &text : shown) {
        while (next < stops.size() && !stops[next].name.contains(text))
            ++next;
        if (next == stops.size())
            return testing::AssertionFailure() << "no stop after the one before holds \"" << text.toStdString()
                                               << "\": " << KeyboardUser::describe(stops).toStdString();
        ++next;
    }
    return testing::AssertionSuccess();
}

// The controls of the window a person could reach: focusable, enabled and on screen, outside the
// menu bar (which F10 and Alt reach) and the labels (which take the focus by the pointer only).
void collectReachable(const AccessibleNode &node, QList<AccessibleNode> &found)
{
    if (node.role == u"menu bar"_s || !node.has(u"showing"_s))
        return;
    if (node.has(u"focusable"_s) && node.has(u"enabled"_s) && node.role != u"label"_s && node.role != u"frame"_s)
        found.append(node);
    for (const AccessibleNode &child : node.children)
        collectReachable(child, found);
}

// The window as the X server shows it, kept under the build's ui-checks for a look.
void grabWindow(const QString &window, const QString &name)
{
    const QImage grab = QGuiApplication::primaryScreen()->grabWindow(window.toULongLong()).toImage();
    const QString folder = QStringLiteral(QUORVANTIS_UI_CHECKS "/keyboard");
    QDir().mkpath(folder);
    EXPECT_TRUE(grab.save(folder + u"/"_s + name + u".png"_s));
}

// The application as a person at the keyboard meets it: Tab goes round the window from `start`,
// every stop named, none of its controls skipped, and the page's own texts (`shown`) in their
// stops' names in this order, reading from the toolbar. The window is grabbed for a look.
QList<AccessibleNode> walkPage(KeyboardUser &user, qint32 pid, const QString &window, const QString &page,
                               const AccessibleNode &start, const QStringList &shown)
{
    SCOPED_TRACE(page.toStdString());
    KeyboardUser::expectNamed({ start });
    const QList<AccessibleNode> stops = from(user.tabRound(start), u"Hide Sidebar"_s);
    const AccessibleNode application = waitFor(user.tree().application(pid, 10s), 15s);
    QList<AccessibleNode> reachable;
    collectReachable(application, reachable);
    for (const AccessibleNode &control : reachable) {
        const bool reached = std::any_of(stops.begin(), stops.end(),
                                         [&](const AccessibleNode &stop) { return KeyboardUser::sameElement(stop, control); });
        EXPECT_TRUE(reached) << "Tab skips the " << control.role.toStdString() << " \"" << control.name.toStdString()
                             << "\": " << KeyboardUser::describe(stops).toStdString();
    }
    EXPECT_TRUE(namesHoldInOrder(stops, shown));

    grabWindow(window, page);
    return stops;
}

// Where the focus rests after the key: the last element heard, which must be named.
AccessibleNode landing(const QList<AccessibleNode> &heard)
{
    if (heard.isEmpty()) {
        ADD_FAILURE() << "the key moved the focus nowhere";
        return {};
    }
    KeyboardUser::expectNamed(heard);
    return heard.constLast();
}

const unsigned long kCtrl = XK_Control_L;

// A signed-in local Library with the three recordings, and the desktop's accessibility switch on,
// which a Qt application reads when it starts.
class KeyboardEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (AccessibilitySwitch::isOn() == false)
            AccessibilitySwitch::set(true);
    }

    void SetUp() override
    {
        ASSERT_TRUE(launched.started());
        const std::optional<QString> shown = launched.process().waitForWindow(u"Quorvantis"_s);
        ASSERT_TRUE(shown.has_value());
        window = *shown;
        ASSERT_TRUE(user.isReady());
    }

    void TearDown() override { EXPECT_TRUE(launched.process().terminate()); }

    SignedInLocalApplication launched { u"hello from the tone"_s, {}, writeLibrary };
    const qint32 pid = qint32(launched.process().pid());
    KeyboardUser user { pid };
    QString window;
};

const QStringList kSidebar { u"New recording"_s, u"Library"_s, u"Paste history"_s, u"Open Weekly notes"_s,
                             u"Open Grocery list"_s, u"Open Call with Sam"_s, u"Profile and settings, Ada"_s };

TEST_F(KeyboardEndToEnd, EveryPageIsWalkedRoundByTabAndReadWhole)
{
    // Ctrl+L: the Library's first recording, whose name holds its title and duration.
    AccessibleNode start = landing(user.pressAndHear(XK_l, { kCtrl }));
    ASSERT_EQ(start.name, u"Open Weekly notes, 00:42"_s);
    walkPage(user, pid, window, u"library"_s, start,
             QStringList { u"Hide Sidebar"_s, u"Minimize to bar"_s } + kSidebar
                 + QStringList { u"Search recordings"_s, u"Refresh recordings"_s, u"Open Weekly notes, 00:42"_s,
                                 u"Recording actions"_s, u"Open Grocery list, 00:12"_s, u"Recording actions"_s,
                                 u"Open Call with Sam, 02:05"_s, u"Recording actions"_s });

    // Return on the row: its transcript page, the toolbar's four items together before the sidebar.
    ASSERT_TRUE(user.tabTo(u"Open Weekly notes, 00:42"_s));
    start = landing(user.pressAndHear(XK_Return));
    walkPage(user, pid, window, u"transcript"_s, start,
             QStringList { u"Hide Sidebar"_s, u"Copy transcript"_s, u"Export transcript"_s, u"Minimize to bar"_s,
                           u"Recording actions"_s } + kSidebar);

    // Return on a sidebar row.
    ASSERT_TRUE(user.tabTo(u"Paste history"_s));
    start = landing(user.pressAndHear(XK_Return));
    walkPage(user, pid, window, u"paste-history"_s, start, QStringList { u"Hide Sidebar"_s } + kSidebar);

    // Ctrl+N: the recorder, its record button first.
    start = landing(user.pressAndHear(XK_n, { kCtrl }));
    EXPECT_EQ(start.name, u"Start recording"_s);
    walkPage(user, pid, window, u"recorder"_s, start, QStringList { u"Hide Sidebar"_s } + kSidebar + QStringList { u"Start recording"_s });

    // F1: the help page.
    start = landing(user.pressAndHear(XK_F1));
    walkPage(user, pid, window, u"help"_s, start, QStringList { u"Hide Sidebar"_s } + kSidebar);

    // Return on the profile button opens its menu, with the keyboard in it; Escape closes it.
    ASSERT_TRUE(user.tabTo(u"Profile and settings, Ada"_s));
    landing(user.pressAndHear(XK_Return));
    const AccessibleNode tree = waitFor(user.tree().application(pid, 10s), 15s);
    EXPECT_NE(tree.findShowing(u"Account menu"_s), nullptr) << tree.outline();
    EXPECT_EQ(landing(user.pressAndHear(XK_Escape)).name, u"Profile and settings, Ada"_s);
}

TEST_F(KeyboardEndToEnd, EverySettingsPaneIsWalkedRoundByTab)
{
    // Ctrl+, opens the General pane with the keyboard on its first control.
    AccessibleNode start = landing(user.pressAndHear(XK_comma, { kCtrl }));
    walkPage(user, pid, window, u"settings-general"_s, start,
             { u"Hide Sidebar"_s, u"Back to app"_s, u"Search settings"_s, u"General"_s, u"Audio"_s, u"Transcription"_s,
               u"Keyboard shortcuts"_s, u"Appearance"_s, u"Account"_s, u"Profile and settings, Ada"_s,
               u"Minimize when recording starts"_s, u"Show in menu bar"_s, u"Auto-paste"_s });
    for (const QString &pane : { u"Audio"_s, u"Transcription"_s, u"Keyboard shortcuts"_s, u"Appearance"_s, u"Account"_s }) {
        ASSERT_TRUE(user.tabTo(pane));
        start = landing(user.pressAndHear(XK_Return));
        walkPage(user, pid, window, u"settings-"_s + pane.toLower().replace(u' ', u'-'), start,
                 { u"Hide Sidebar"_s, u"Back to app"_s, pane });
    }
}

// Signed out, the window opens on the first-run account screen with the keyboard on "Continue".
TEST(KeyboardEndToEndSignedOut, TheAccountScreenIsWalkedRoundByTab)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    const qint32 pid = qint32(application.pid());
    KeyboardUser user(pid);
    const std::optional<QString> window = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value()) << application.standardError().constData();
    AccessibleNode shown;
    ASSERT_TRUE(runUntil(
        [&] {
            shown = waitFor(user.tree().application(pid, 10s), 15s);
            const AccessibleNode *focused = shown.findShowing(u"Continue"_s);
            return focused && focused->has(u"focused"_s);
        },
        15s))
        << shown.outline();
    const AccessibleNode start = *shown.findShowing(u"Continue"_s);
    walkPage(user, pid, *window, u"account-onboarding"_s, start,
             { u"Hide Sidebar"_s, u"Minimize to bar"_s, u"New recording"_s, u"Library"_s, u"Paste history"_s,
               u"Profile and settings, Sign in, Free local mode"_s, u"Continue"_s, u"Open local Library"_s });
    EXPECT_TRUE(application.terminate());
}

// The list's keys from a row of the Library, and the row's context menu by the Menu key and by
// Shift+F10, each closed again by Escape.
TEST_F(KeyboardEndToEnd, TheLibraryListTakesItsKeysAndItsRowsOpenTheirMenu)
{
    const AccessibleNode first = landing(user.pressAndHear(XK_l, { kCtrl }));
    ASSERT_EQ(first.name, u"Open Weekly notes, 00:42"_s);
    EXPECT_EQ(landing(user.pressAndHear(XK_End)).name, u"Open Call with Sam, 02:05"_s);
    EXPECT_EQ(landing(user.pressAndHear(XK_Home)).name, u"Open Weekly notes, 00:42"_s);
    EXPECT_EQ(landing(user.pressAndHear(XK_Next)).name, u"Open Call with Sam, 02:05"_s) << "a viewful down, the last row";
    EXPECT_EQ(landing(user.pressAndHear(XK_Prior)).name, u"Open Weekly notes, 00:42"_s);

    // A screen reader meets the popup menu by the focus on its first entry.
    for (const bool shiftF10 : { false, true }) {
        SCOPED_TRACE(shiftF10 ? "Shift+F10" : "Menu");
        const AccessibleNode entry =
            landing(shiftF10 ? user.pressAndHear(XK_F10, { XK_Shift_L }) : user.pressAndHear(XK_Menu));
        EXPECT_EQ(entry.role, u"menu item"_s);
        EXPECT_EQ(entry.name, u"Rename"_s);
        EXPECT_EQ(landing(user.pressAndHear(XK_Escape)).name, u"Open Weekly notes, 00:42"_s);
    }

    // The same in the dark, the toolbar's first button and a row with the keyboard's ring.
    EXPECT_TRUE(controlRequest(launched.socket, u"preferences.set"_s, { { u"appearance"_s, u"dark"_s } }).value(u"ok"_s).toBool());
    runUntil([] { return false; }, 500ms);
    grabWindow(window, u"library-row-dark"_s);
    ASSERT_TRUE(user.tabTo(u"Hide Sidebar"_s));
    grabWindow(window, u"toolbar-focus-dark"_s);
    EXPECT_TRUE(controlRequest(launched.socket, u"preferences.set"_s, { { u"appearance"_s, u"light"_s } }).value(u"ok"_s).toBool());
    runUntil([] { return false; }, 500ms);
    grabWindow(window, u"toolbar-focus-light"_s);
}

// The titles of the Library's recordings, newest first.
QStringList recordingTitles(const QString &socket)
{
    QStringList titles;
    const QJsonArray items =
        controlRequest(socket, u"recordings.list"_s, {}).value(u"result"_s).toObject().value(u"items"_s).toArray();
    for (const QJsonValue &item : items)
        titles.append(item.toObject().value(u"title"_s).toString());
    return titles;
}

// The open menu, a child of the application, that holds an entry named `entry`; null if none.
const AccessibleNode *openMenuHolding(const AccessibleNode &application, const QString &entry)
{
    for (const AccessibleNode &child : application.children) {
        if (std::any_of(child.children.begin(), child.children.end(),
                        [&](const AccessibleNode &item) { return item.role == u"menu item"_s && item.name == entry; }))
            return &child;
    }
    return nullptr;
}

// As a screen reader or an automation tool uses them: each menu button's ShowMenu opens its menu
// with the first entry focused, the menu is in the tree with its entries, and an entry's own action
// acts, as a click on it does.
TEST_F(KeyboardEndToEnd, MenuButtonsOpenByTheirActionAndTheirEntriesActByTheirs)
{
    AccessibleTree &tree = user.tree();
    // ShowMenu on `button`: the menu's entry that takes the focus, and the menu holding `entry`.
    const auto showMenu = [&](const QString &button, const QString &entry) {
        user.forgetHeard();
        waitFor(tree.activate(pid, u"push button"_s, button, 10s), 15s);
        AccessibleNode focused;
        do
            focused = waitFor(tree.nextFocus(pid, 5s), 10s);
        while (focused.role != u"menu item"_s);
        const AccessibleNode application = waitFor(tree.application(pid, 10s), 15s);
        EXPECT_NE(openMenuHolding(application, entry), nullptr) << application.outline();
        return focused.name;
    };

    // The first row's menu on the Library page: "Delete recording…", then the confirmation's button.
    ASSERT_EQ(landing(user.pressAndHear(XK_l, { kCtrl })).name, u"Open Weekly notes, 00:42"_s);
    EXPECT_EQ(showMenu(u"Recording actions"_s, u"Delete recording\u2026"_s), u"Rename"_s);
    waitFor(tree.activate(pid, u"menu item"_s, u"Delete recording\u2026"_s, 10s), 15s);
    waitFor(tree.activate(pid, u"push button"_s, u"Delete recording"_s, 10s), 15s);
    const QStringList left { u"Grocery list"_s, u"Call with Sam"_s };
    EXPECT_TRUE(runUntil([&] { return recordingTitles(launched.socket) == left; }, 10s))
        << recordingTitles(launched.socket).join(u", "_s).toStdString();

    // The toolbar's menu on the newest recording's page: "Rename", a new title typed and saved.
    const std::optional<AccessibleNode> focused = user.focusedNow();
    if (!focused || focused->name != u"Open Grocery list, 00:12"_s) {
        ASSERT_TRUE(user.tabTo(u"Open Grocery list, 00:12"_s));
    }
    user.pressAndHear(XK_Return);
    EXPECT_EQ(showMenu(u"Recording actions"_s, u"Rename"_s), u"Show timestamps"_s);
    user.forgetHeard();
    waitFor(tree.activate(pid, u"menu item"_s, u"Rename"_s, 10s), 15s);
    waitFor(tree.nextFocus(pid, u"Recording name"_s, 5s), 10s);
    user.press(XK_a, { kCtrl });
    x11Tool(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"5"_s, u"Shopping"_s });
    user.press(XK_Return);
    EXPECT_TRUE(runUntil([&] { return recordingTitles(launched.socket).contains(u"Shopping"_s); }, 10s))
        << recordingTitles(launched.socket).join(u", "_s).toStdString();

    // "Playback speed": 1.5×, which the button shows then.
    EXPECT_FALSE(showMenu(u"Playback speed"_s, u"1.5\u00D7"_s).isEmpty());
    waitFor(tree.activate(pid, u"menu item"_s, u"1.5\u00D7"_s, 10s), 15s);
    AccessibleNode shown;
    EXPECT_TRUE(runUntil([&] {
        shown = waitFor(tree.application(pid, 10s), 15s);
        return shown.find(u"label"_s, u"1.5\u00D7"_s) && !openMenuHolding(shown, u"1.5\u00D7"_s);
    }, 10s)) << shown.outline();
}

// A recording renamed as voice control and automation tools do it: the name set into "Recording
// name" over EditableText, by SetTextContents or by DeleteText and InsertText, then "Save"
// pressed by its action. The Library's title is the name set.
TEST_F(KeyboardEndToEnd, ANameSetByAnAssistiveToolIsTheNameSaved)
{
    AccessibleTree &tree = user.tree();
    ASSERT_EQ(landing(user.pressAndHear(XK_l, { kCtrl })).name, u"Open Weekly notes, 00:42"_s);
    const struct {
        AccessibleTree::TextEntry entry;
        QString name;
    } renames[] { { AccessibleTree::TextEntry::setContents, u"Notes set whole"_s },
                  { AccessibleTree::TextEntry::deleteAndInsert, u"Notes deleted and inserted"_s } };
    for (const auto &rename : renames) {
        SCOPED_TRACE(rename.name.toStdString());
        user.forgetHeard();
        // The first row's menu.
        waitFor(tree.activate(pid, u"push button"_s, u"Recording actions"_s, 10s), 15s);
        waitFor(tree.nextFocus(pid, u"Rename"_s, 5s), 10s);
        waitFor(tree.activate(pid, u"menu item"_s, u"Rename"_s, 10s), 15s);
        waitFor(tree.nextFocus(pid, u"Recording name"_s, 5s), 10s);
        waitFor(tree.enterText(pid, u"text"_s, u"Recording name"_s, rename.name, rename.entry, 10s), 15s);
        waitFor(tree.activate(pid, u"push button"_s, u"Save"_s, 10s), 15s);
        EXPECT_TRUE(runUntil([&] { return recordingTitles(launched.socket).value(0) == rename.name; }, 10s))
            << recordingTitles(launched.socket).join(u", "_s).toStdString();
    }
}

// A settings list opened by Space or by its ShowMenu action is read as the picker's list with its
// current choice focused, its choices in the tree; Escape closes the list and leaves the settings
// where they were, the keyboard back on the picker.
TEST_F(KeyboardEndToEnd, ASettingsListOpensOnItsChoiceAndEscapeClosesOnlyIt)
{
    AccessibleTree &tree = user.tree();
    landing(user.pressAndHear(XK_comma, { kCtrl }));
    for (const bool byAction : { false, true }) {
        const QString picker = byAction ? u"Theme"_s : u"Keep history for"_s;
        SCOPED_TRACE(picker.toStdString());
        if (byAction) {
            // The second list in the dark.
            EXPECT_TRUE(controlRequest(launched.socket, u"preferences.set"_s, { { u"appearance"_s, u"dark"_s } })
                            .value(u"ok"_s)
                            .toBool());
            ASSERT_TRUE(user.tabTo(u"Appearance"_s));
            landing(user.pressAndHear(XK_Return));
        }
        ASSERT_TRUE(user.tabTo(picker));
        user.forgetHeard();
        if (byAction)
            waitFor(tree.activate(pid, u"combo box"_s, picker, u"ShowMenu"_s, 10s), 15s);
        else
            user.press(XK_space);
        const QList<AccessibleNode> heard = user.heard();
        const AccessibleNode choice = landing(heard);
        EXPECT_EQ(choice.role, u"list item"_s) << KeyboardUser::describe(heard).toStdString();
        const AccessibleNode application = waitFor(tree.application(pid, 10s), 15s);
        const AccessibleNode *box = application.find(u"combo box"_s, picker);
        ASSERT_NE(box, nullptr) << application.outline();
        const AccessibleNode *list = box->find(u"list"_s, picker);
        ASSERT_NE(list, nullptr) << box->outline();
        EXPECT_TRUE(list->has(u"showing"_s));
        EXPECT_GT(list->children.size(), 1) << list->outline();
        EXPECT_NE(list->find(u"list item"_s, choice.name), nullptr) << list->outline();
        // The whole screen, where the list is a window of its own over the settings.
        grabWindow(u"0"_s, u"settings-list-"_s + picker.toLower().replace(u' ', u'-'));

        // Home moves to the first choice (neither list's current one) and chooses nothing yet.
        const AccessibleNode next = landing(user.pressAndHear(XK_Home));
        EXPECT_EQ(next.role, u"list item"_s);
        EXPECT_NE(next.name, choice.name);
        const AccessibleNode moved = waitFor(tree.application(pid, 10s), 15s);
        const AccessibleNode *stillOpen = moved.find(u"list"_s, picker);
        EXPECT_TRUE(stillOpen && stillOpen->has(u"showing"_s)) << moved.outline();

        EXPECT_EQ(landing(user.pressAndHear(XK_Escape)).name, picker);
        runUntil([] { return false; }, 300ms);
        const AccessibleNode after = waitFor(tree.application(pid, 10s), 15s);
        EXPECT_NE(after.findShowing(u"Back to app"_s), nullptr) << "Escape left the settings:\n" << after.outline();
        const AccessibleNode *closed = after.find(u"combo box"_s, picker);
        EXPECT_TRUE(closed && closed->find(u"list"_s, picker) && !closed->find(u"list"_s, picker)->has(u"showing"_s))
            << (closed ? closed->outline() : after.outline());
        const std::optional<AccessibleNode> focused = user.focusedNow();
        EXPECT_TRUE(focused && focused->name == picker) << (focused ? focused->name.toStdString() : "nothing");
    }

    // A choice pressed by its own action is chosen, as Return chooses it, and the list closes.
    waitFor(tree.activate(pid, u"combo box"_s, u"Theme"_s, u"ShowMenu"_s, 10s), 15s);
    waitFor(tree.activate(pid, u"list item"_s, u"Light"_s, u"Toggle"_s, 10s), 15s);
    const auto appearance = [&] {
        return controlRequest(launched.socket, u"preferences.get"_s, {})
            .value(u"result"_s)
            .toObject()
            .value(u"appearance"_s)
            .toString();
    };
    EXPECT_TRUE(runUntil([&] { return appearance() == u"light"_s; }, 10s)) << appearance().toStdString();
    AccessibleNode chosen;
    EXPECT_TRUE(runUntil([&] {
        chosen = waitFor(tree.application(pid, 10s), 15s);
        const AccessibleNode *box = chosen.find(u"combo box"_s, u"Theme"_s);
        const AccessibleNode *list = box ? box->find(u"list"_s, u"Theme"_s) : nullptr;
        return list && !list->has(u"showing"_s);
    }, 10s)) << chosen.outline();
}

// A menu of the menu bar opened by its entry's action has the keyboard on its first entry, as a
// popup menu has, and an entry pressed by its own action acts and closes the menu.
TEST_F(KeyboardEndToEnd, AMenuBarMenuOpenedByItsActionIsUsedAsAPopupMenuIs)
{
    AccessibleTree &tree = user.tree();
    ASSERT_EQ(landing(user.pressAndHear(XK_l, { kCtrl })).name, u"Open Weekly notes, 00:42"_s);
    user.forgetHeard();
    waitFor(tree.activate(pid, u"menu item"_s, u"View"_s, 10s), 15s);
    const AccessibleNode entry = landing(user.heard());
    EXPECT_EQ(entry.role, u"menu item"_s);
    EXPECT_EQ(entry.name, u"Hide Sidebar"_s);
    grabWindow(u"0"_s, u"menu-bar-view-by-action"_s);

    waitFor(tree.activate(pid, u"menu item"_s, u"Hide Sidebar"_s, 10s), 15s);
    AccessibleNode shown;
    EXPECT_TRUE(runUntil([&] {
        shown = waitFor(tree.application(pid, 10s), 15s);
        const AccessibleNode *view = shown.find(u"menu item"_s, u"View"_s);
        const AccessibleNode *menu = view ? view->find(u"popup menu"_s, {}) : nullptr;
        const AccessibleNode *toolbarButton = shown.find(u"push button"_s, u"Show Sidebar"_s);
        return menu && !menu->has(u"showing"_s) && toolbarButton && toolbarButton->has(u"showing"_s);
    }, 10s)) << shown.outline();
}

// "Export transcript" pressed by its action is answered while its Save As dialog opens, a second
// press opens no second dialog, and the file is written once the dialog saves.
TEST_F(KeyboardEndToEnd, ExportByItsActionIsAnsweredAtOnceAndOpensOneDialog)
{
    const QString folder =
        QDir::temp().filePath(u"quorvantis-export-%1"_s.arg(QUuid::createUuid().toString(QUuid::Id128)));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString exported = QDir(folder).filePath(u"notes.txt"_s);
    ASSERT_EQ(landing(user.pressAndHear(XK_l, { kCtrl })).name, u"Open Weekly notes, 00:42"_s);
    user.pressAndHear(XK_Return);

    AccessibleTree &tree = user.tree();
    const std::chrono::milliseconds answered =
        waitFor(tree.activate(pid, u"push button"_s, u"Export transcript"_s, 10s), 15s);
    const std::optional<QString> dialog = launched.process().waitForWindow(u"Save As"_s);
    ASSERT_TRUE(dialog.has_value()) << "no Save As dialog after an answer in " << answered.count() << " ms";
    std::cout << "Export transcript answered in " << answered.count() << " ms\n";

    // Another press reaches the button under the modal dialog and opens nothing.
    waitFor(tree.activate(pid, u"push button"_s, u"Export transcript"_s, 10s), 15s);
    const AccessibleNode application = waitFor(tree.application(pid, 10s), 15s);
    EXPECT_EQ(std::count_if(application.children.begin(), application.children.end(),
                            [](const AccessibleNode &child) { return child.name == u"Save As"_s; }),
              1)
        << application.outline();

    x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"key"_s, u"ctrl+a"_s });
    x11Tool(u"xdotool"_s, { u"type"_s, u"--delay"_s, u"5"_s, exported });
    x11Tool(u"xdotool"_s, { u"key"_s, u"Return"_s });
    QFile file(exported);
    EXPECT_TRUE(runUntil([&] { return file.exists(); }, 10s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), kRecordings[0].text);
    QDir(folder).removeRecursively();
}

// Where X shows `window`: its own area, and with `frame` the window manager's frame around it.
QRect x11Area(const QString &window, QMargins *frame)
{
    const QString geometry = x11Tool(u"xdotool"_s, { u"getwindowgeometry"_s, window });
    const QRegularExpressionMatch place =
        QRegularExpression(u"Position: (\\d+),(\\d+).*Geometry: (\\d+)x(\\d+)"_s, QRegularExpression::DotMatchesEverythingOption)
            .match(geometry);
    const QStringList extents = x11Tool(u"xprop"_s, { u"-id"_s, window, u"_NET_FRAME_EXTENTS"_s }).section(u'=', 1).split(u',');
    if (extents.size() == 4)
        *frame = QMargins(extents[0].toInt(), extents[2].toInt(), extents[1].toInt(), extents[3].toInt());
    return place.hasMatch() ? QRect(place.captured(1).toInt(), place.captured(2).toInt(), place.captured(3).toInt(),
                                    place.captured(4).toInt())
                            : QRect();
}

// With the text at twice its size (QT_FONT_DPI=192, as a large-text setting gives: every view's
// pixels are doubled) on the 1280 × 800 test screen, the window opens with its frame inside the
// screen, and on the Library, a transcript, the help page (whose own scroll lies inside the
// window's) and the settings Tab reaches every control inside the window, scrolled into view where
// the window is too small for the page. The pages are grabbed for a look, the settings in the dark.
TEST(KeyboardEndToEndLargeText, TheWindowFitsTheScreenAndTabReachesEveryControlInsideIt)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    QProcessEnvironment largeText;
    largeText.insert(u"QT_FONT_DPI"_s, u"192"_s);
    SignedInLocalApplication launched(u"hello from the tone"_s, {}, writeLibrary, largeText);
    ASSERT_TRUE(launched.started());
    const std::optional<QString> window = launched.process().waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(window.has_value());
    const qint32 pid = qint32(launched.process().pid());
    KeyboardUser user(pid);
    ASSERT_TRUE(user.isReady());

    const QStringList display = x11Tool(u"xdotool"_s, { u"getdisplaygeometry"_s }).split(u' ');
    ASSERT_EQ(display.size(), 2);
    const QRect screen(0, 0, display[0].toInt(), display[1].toInt());
    QMargins frame;
    const QRect area = x11Area(*window, &frame);
    EXPECT_TRUE(screen.contains(area.marginsAdded(frame)))
        << "the window's frame reaches off the screen: " << area.x() << ',' << area.y() << ' ' << area.width() << 'x'
        << area.height() << " with a frame of " << frame.left() << ',' << frame.top() << ',' << frame.right() << ','
        << frame.bottom();

    // The window as the accessibility tree places it and its controls, in the views' pixels.
    const AccessibleNode application = waitFor(user.tree().application(pid, 10s), 15s);
    const AccessibleNode *shown = application.find(u"frame"_s, u"Quorvantis"_s);
    ASSERT_NE(shown, nullptr) << application.outline();
    const QRect inside = shown->extents;
    const auto expectInside = [&](const AccessibleNode &stop) {
        EXPECT_TRUE(inside.contains(stop.extents))
            << stop.role.toStdString() << " \"" << stop.name.toStdString() << "\" at " << stop.extents.x() << ','
            << stop.extents.y() << ' ' << stop.extents.width() << 'x' << stop.extents.height();
    };
    const auto walk = [&](const QString &page, const AccessibleNode &start) {
        SCOPED_TRACE(page.toStdString());
        // Every stop, and the first again when the round comes back to it from outside the page,
        // which the round left scrolled to its last control.
        AccessibleNode back;
        for (const AccessibleNode &stop : user.tabRound(start, 120, &back))
            expectInside(stop);
        expectInside(back);
        grabWindow(*window, u"large-text-"_s + page);
    };
    walk(u"library"_s, landing(user.pressAndHear(XK_l, { kCtrl })));
    walk(u"transcript"_s, landing(user.pressAndHear(XK_Return)));
    walk(u"help"_s, landing(user.pressAndHear(XK_F1)));
    const AccessibleNode general = landing(user.pressAndHear(XK_comma, { kCtrl }));
    EXPECT_TRUE(controlRequest(launched.socket, u"preferences.set"_s, { { u"appearance"_s, u"dark"_s } }).value(u"ok"_s).toBool());
    walk(u"settings-general-dark"_s, general);
    EXPECT_TRUE(launched.process().terminate());
}

// An X server of the test's own with the test desktop's window manager, a screen of `size`
// ("1920x1080") large, for as long as it lives; DISPLAY names it meanwhile, for the application
// and the X tools the test starts.
class PrivateDesktop {
public:
    explicit PrivateDesktop(const QString &size)
        : m_display(qgetenv("DISPLAY"))
    {
        m_server.start(u"Xvfb"_s, { u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, size + u"x24"_s, u"-nolisten"_s, u"tcp"_s });
        QByteArray number;
        runUntil([&] {
            number += m_server.readAllStandardOutput();
            return number.contains('\n') || m_server.state() == QProcess::NotRunning;
        }, 10s);
        if (number.trimmed().isEmpty())
            return;
        qputenv("DISPLAY", ':' + number.trimmed());
        m_windowManager.start(u"openbox"_s, { u"--sm-disable"_s });
        m_ready = runUntil([] {
            return x11Tool(u"xprop"_s, { u"-root"_s, u"_NET_SUPPORTING_WM_CHECK"_s }).contains(u"window id"_s);
        }, 10s);
    }
    ~PrivateDesktop()
    {
        for (QProcess *process : { &m_windowManager, &m_server }) {
            process->terminate();
            process->waitForFinished(5000);
        }
        qputenv("DISPLAY", m_display);
    }
    PrivateDesktop(const PrivateDesktop &) = delete;
    PrivateDesktop &operator=(const PrivateDesktop &) = delete;

    bool isReady() const { return m_ready; }

private:
    const QByteArray m_display;
    QProcess m_server;
    QProcess m_windowManager;
    bool m_ready = false;
};

// The screen of the display DISPLAY names.
QRect x11Screen()
{
    const QStringList size = x11Tool(u"xdotool"_s, { u"getdisplaygeometry"_s }).split(u' ');
    return size.size() == 2 ? QRect(0, 0, size[0].toInt(), size[1].toInt()) : QRect();
}

// The whole screen of the display DISPLAY names, kept under the build's ui-checks for a look.
void grabScreen(const QString &name)
{
    Display *display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window root = DefaultRootWindow(display);
    XWindowAttributes screen;
    XGetWindowAttributes(display, root, &screen);
    XImage *image = XGetImage(display, root, 0, 0, unsigned(screen.width), unsigned(screen.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const QImage grab = QImage(reinterpret_cast<const uchar *>(image->data), image->width, image->height,
                               image->bytes_per_line, QImage::Format_RGB32)
                            .copy();
    XDestroyImage(image);
    XCloseDisplay(display);
    const QString folder = QStringLiteral(QUORVANTIS_UI_CHECKS "/keyboard");
    QDir().mkpath(folder);
    EXPECT_TRUE(grab.save(folder + u"/"_s + name + u".png"_s));
}

struct LargeTextScreen {
    const char *name;
    // Empty: the test desktop's 1280 × 800.
    QString size;
    QStringList environment;
};

// At large text, on a screen of the test desktop's size, a small one, and a larger one at twice the
// scale, the window and each file dialog it opens lie with their frames inside the screen: Save As of a
// transcript, and "Choose custom model…" and "Choose custom runtime…" in the Transcription settings
// (Qt's own dialog: the test desktop has no file chooser portal). Each is grabbed for a look.
TEST(KeyboardEndToEndLargeText, TheWindowAndItsFileDialogsOpenInsideTheScreen)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    const LargeTextScreen screens[] = {
        { "QT_FONT_DPI=192 on 1280x800", {}, { u"QT_FONT_DPI=192"_s } },
        { "QT_FONT_DPI=144 on 1024x600", u"1024x600"_s, { u"QT_FONT_DPI=144"_s } },
        { "QT_SCALE_FACTOR=2 and QT_FONT_DPI=192 on 1920x1080", u"1920x1080"_s,
          { u"QT_FONT_DPI=192"_s, u"QT_SCALE_FACTOR=2"_s } },
    };
    for (const LargeTextScreen &row : screens) {
        SCOPED_TRACE(row.name);
        std::optional<PrivateDesktop> desktop;
        if (!row.size.isEmpty()) {
            desktop.emplace(row.size);
            ASSERT_TRUE(desktop->isReady()) << "no X server with a window manager of " << row.size.toStdString();
        }
        QProcessEnvironment environment;
        for (const QString &setting : row.environment)
            environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        SignedInLocalApplication launched(u"hello from the tone"_s, {}, writeLibrary, environment);
        ASSERT_TRUE(launched.started());
        ApplicationProcess &process = launched.process();
        const std::optional<QString> window = process.waitForWindow(u"Quorvantis"_s);
        ASSERT_TRUE(window.has_value());
        const QRect screen = x11Screen();
        ASSERT_FALSE(screen.isEmpty());
        const QString grabPrefix = u"large-text-"_s + (row.size.isEmpty() ? u"1280x800"_s : row.size) + u'-';

        // The window's frame, or the dialog's, inside the screen, which is grabbed; the dialog is closed.
        const auto expectInside = [&](const QString &shown, const QString &what) {
            // Once the window manager has framed it.
            QMargins frame;
            QRect area;
            EXPECT_TRUE(runUntil([&] {
                area = x11Area(shown, &frame);
                return !frame.isNull();
            }, 10s)) << what.toStdString() << " has no frame";
            const QRect framed = area.marginsAdded(frame);
            EXPECT_TRUE(screen.contains(framed))
                << what.toStdString() << " reaches off the " << screen.width() << 'x' << screen.height() << " screen: "
                << framed.x() << ',' << framed.y() << ' ' << framed.width() << 'x' << framed.height();
            grabScreen(grabPrefix + what.toLower().replace(u' ', u'-'));
        };
        const auto expectDialogInside = [&](const QString &title) {
            const std::optional<QString> dialog = process.waitForWindow(title);
            ASSERT_TRUE(dialog.has_value()) << "no " << title.toStdString() << " dialog: " << process.standardError().constData();
            expectInside(*dialog, title);
            x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *dialog, u"key"_s, u"Escape"_s });
            EXPECT_TRUE(runUntil([&] { return !mappedX11Windows(process.pid()).contains(*dialog); }, 10s));
        };
        expectInside(*window, u"window"_s);

        AccessibleApplication accessible(process.pid());
        ASSERT_TRUE(accessible.press(u"Open Weekly notes"_s));
        ASSERT_TRUE(accessible.press(u"Export transcript"_s, u"push button"_s));
        expectDialogInside(u"Save As"_s);

        x11Tool(u"xdotool"_s, { u"windowactivate"_s, u"--sync"_s, *window, u"key"_s, u"ctrl+comma"_s });
        ASSERT_TRUE(accessible.press(u"Transcription"_s));
        ASSERT_TRUE(accessible.press(u"Advanced"_s));
        for (const QString &chooser : { u"Choose custom model"_s, u"Choose custom runtime"_s }) {
            ASSERT_TRUE(accessible.press(chooser + u"\u2026"_s));
            expectDialogInside(chooser);
        }
        EXPECT_TRUE(process.terminate());
    }
}

// With the default settings ("Minimize when recording starts" on, no recording shortcut), a
// recording started by Ctrl+Shift+R in the window goes on in the compact bar, which comes in front
// with the keyboard on its "Stop recording": Return there stops it. A second one stops by
// Ctrl+Shift+R in the bar. On the way the focus never rests on the toolbar, and once stopped the
// window comes back with the keyboard on the new recording's page.
TEST(KeyboardEndToEndRecording, ARecordingStartedByKeysStopsByKeysWithTheDefaultSettings)
{
    if (AccessibilitySwitch::isOn() == false)
        AccessibilitySwitch::set(true);
    // The defaults but for the recognizer stand-in the recording is transcribed with.
    SignedInLocalApplication launched(u"hello from the tone"_s,
                                      [](ProductPreferences &preferences) { preferences.minimizeOnStart = true; });
    ASSERT_TRUE(launched.started());
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;
    KeyboardUser user(qint32(application.pid()));
    ASSERT_TRUE(user.isReady());
    const std::optional<QString> mainWindow = application.waitForWindow(u"Quorvantis"_s);
    ASSERT_TRUE(mainWindow.has_value());
    // The window opens on the recorder with the keyboard on its record button.
    std::optional<AccessibleNode> focused;
    EXPECT_TRUE(runUntil([&] {
        focused = user.focusedNow();
        return focused && focused->name == u"Start recording"_s && focused->has(u"showing"_s);
    }, 10s)) << (focused ? focused->name.toStdString() : "nothing") << " has the focus at start";

    for (const bool stopByMenuKeys : { false, true }) {
        SCOPED_TRACE(stopByMenuKeys ? "Ctrl+Shift+R" : "Return");
        user.forgetHeard();
        user.press(XK_r, { kCtrl, XK_Shift_L });
        ASSERT_EQ(phaseOnceItIs(socket, u"recording"_s, 10s), u"recording"_s) << application.standardError().constData();
        // The bar is the window in front, as the window manager says, with the keyboard on its stop.
        std::optional<QString> bar;
        ASSERT_TRUE(runUntil([&] {
            const QStringList bars = visibleX11Windows(application.pid(), u"540x46"_s);
            bar = bars.isEmpty() ? std::nullopt : std::optional(bars.constFirst());
            return bar && x11Tool(u"xdotool"_s, { u"getactivewindow"_s }) == *bar;
        }, 10s)) << "the compact bar never came in front";
        EXPECT_TRUE(runUntil([&] {
            focused = user.focusedNow();
            return focused && focused->name == u"Stop recording"_s && focused->has(u"showing"_s);
        }, 10s)) << (focused ? focused->name.toStdString() : "nothing") << " has the focus";
        const QList<AccessibleNode> heard = user.heard(100ms);
        KeyboardUser::expectNamed(heard);
        EXPECT_FALSE(std::any_of(heard.begin(), heard.end(), [](const AccessibleNode &node) { return node.name == u"Hide Sidebar"_s; }))
            << "the focus passed the toolbar: " << KeyboardUser::describe(heard).toStdString();

        runUntil([] { return false; }, 1s); // a second of the tone
        if (stopByMenuKeys)
            user.press(XK_r, { kCtrl, XK_Shift_L });
        else
            user.press(XK_Return);
        EXPECT_EQ(phaseOnceItIs(socket, u"ready"_s, 30s), u"ready"_s) << application.standardError().constData();
        // The window comes back in front with the keyboard on the new recording's transcript.
        EXPECT_TRUE(runUntil([&] { return x11Tool(u"xdotool"_s, { u"getactivewindow"_s }) == *mainWindow; }, 10s));
        EXPECT_TRUE(runUntil([&] {
            focused = user.focusedNow();
            return focused && focused->has(u"showing"_s) && !focused->name.trimmed().isEmpty()
                && focused->name != u"Hide Sidebar"_s;
        }, 10s)) << (focused ? focused->role.toStdString() + " \"" + focused->name.toStdString() + '"' : "nothing")
                 << " has the focus";
    }
    const QJsonArray items =
        controlRequest(socket, u"recordings.list"_s, {}).value(u"result"_s).toObject().value(u"items"_s).toArray();
    EXPECT_EQ(items.size(), 2);
    EXPECT_TRUE(application.terminate());
}

}
