// SPDX-License-Identifier: GPL-3.0-or-later
// The main menu's items, their validation by the recorder's phase and the updater, and what the
// delegate's commands do.
#include "MenuApplication.h"

#include <QuorvantisApp/menu/AboutDialog.h>
#include <QuorvantisApp/menu/ApplicationMenus.h>
#include <QuorvantisApp/window/CompactRecordingPanel.h>

#include <tests/support/EventLoop.h>
#include <tests/support/FakeUpdaterCoordinator.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace ApplicationMenuTest {
using Action = ApplicationMenuAction;
using Member = FakeSessionDriver::Member;

// One line of a menu: "title | keys | command", a separator "-".
QStringList describe(const QList<QAction *> &items)
{
    QStringList lines;
    for (QAction *item : items) {
        if (item->isSeparator()) {
            lines.append(u"-"_s);
            continue;
        }
        // An item without a command of its own yields an empty optional and is written as "own",
        // so Close reads "&Close | Ctrl+W | own". A command is written as its enum number. An item
        // without a shortcut keeps both bars with nothing between them.
        const std::optional<Action> action = menuActionOf(*item);
        lines.append(item->text() + u" | "_s + item->shortcut().toString(QKeySequence::PortableText) + u" | "_s
                     + (action ? QString::number(int(*action)) : u"own"_s));
    }
    return lines;
}

QString line(const QString &title, const QString &keys, std::optional<Action> action)
{
    // Has to build the string exactly as describe() does, since the tests compare the two as plain
    // text. An empty optional gives "own" here too.
    return title + u" | "_s + keys + u" | "_s + (action ? QString::number(int(*action)) : u"own"_s);
}

TEST(ApplicationMenu, TheMainMenuHoldsTheSevenMenusAndTheirItemsInOrder)
{
    // Passing true asks for the menu with the update item in it. The bar is built without a
    // delegate or window, so this checks the titles, keys and commands alone, and the unique_ptr
    // deletes the bar at the end.
    const std::unique_ptr<QMenuBar> menu = makeApplicationMainMenu(true);
    const struct {
        QString menu;
        QStringList items;
    } expected[] = {
        // Each item has its mnemonic; nothing of another desktop's: no Hide, no Zoom, and F1 for help.
        { u"Quorvantis"_s,
          { line(u"&About Quorvantis"_s, {}, Action::showAbout), line(u"Check for &Updates…"_s, {}, Action::checkForUpdates),
            u"-"_s, line(u"&Settings…"_s, u"Ctrl+,"_s, Action::openSettings), u"-"_s,
            line(u"&Quit Quorvantis"_s, u"Ctrl+Q"_s, Action::quit) } },
        { u"File"_s,
          { line(u"&New Recording"_s, u"Ctrl+N"_s, Action::newRecording), line(u"&Library"_s, u"Ctrl+L"_s, Action::library),
            u"-"_s, line(u"&Close"_s, u"Ctrl+W"_s, {}) } },
        { u"Edit"_s,
          { line(u"&Undo"_s, u"Ctrl+Z"_s, {}), line(u"&Redo"_s, u"Ctrl+Shift+Z"_s, {}), u"-"_s,
            line(u"Cu&t"_s, u"Ctrl+X"_s, {}), line(u"&Copy"_s, u"Ctrl+C"_s, {}), line(u"&Paste"_s, u"Ctrl+V"_s, {}),
            line(u"Select &All"_s, u"Ctrl+A"_s, {}) } },
        { u"View"_s, { line(u"Hide &Sidebar"_s, u"Ctrl+Alt+S"_s, Action::toggleSidebar) } },
        { u"Recording"_s,
          { line(u"&Start Recording"_s, u"Ctrl+Shift+R"_s, Action::toggleRecording),
            line(u"&Pause"_s, u"Ctrl+Shift+P"_s, Action::pauseResumeRecording) } },
        { u"Window"_s, { line(u"&Minimize"_s, u"Ctrl+M"_s, {}) } },
        { u"Help"_s, { line(u"Quorvantis &Help"_s, u"F1"_s, Action::openHelp) } },
    };
    const QList<QAction *> menus = menu->actions();
    // Fatal, because the loop below runs over the menus found and indexes expected with the same
    // number: an eighth menu would read past the end of the array.
    ASSERT_EQ(menus.size(), std::size(expected));
    for (qsizetype index = 0; index < menus.size(); ++index) {
        SCOPED_TRACE(expected[index].menu.toStdString());
        // The mnemonic opens the menu with Alt and its first letter.
        EXPECT_EQ(menus[index]->text(), u"&"_s + expected[index].menu);
        // Also fatal: the next line goes through this pointer to list the items.
        ASSERT_NE(menus[index]->menu(), nullptr);
        EXPECT_EQ(describe(menus[index]->menu()->actions()), expected[index].items);
    }
}

TEST(ApplicationMenu, WithoutAnUpdaterAtLaunchSettingsFollowsAboutAfterTheSeparator)
{
    MenuApplication application;
    // The rest of the test depends on this. With an available updater the application menu could
    // hold the update item, and the list compared below would be a different one.
    ASSERT_FALSE(application.session().updater->isAvailable()) << "a test build cannot update itself";
    QMenuBar *menu = application.delegate().mainMenu();
    ASSERT_NE(menu, nullptr);
    // The delegate hands out the very bar installed in the window, not a second one with the same
    // items.
    EXPECT_EQ(application.window().menuBar(), menu);
    // Only the first three entries are compared. Were the update item present it would stand at
    // index 1, where the separator is expected.
    EXPECT_EQ(describe(menu->actions().constFirst()->menu()->actions()).mid(0, 3),
              (QStringList { line(u"&About Quorvantis"_s, {}, Action::showAbout), u"-"_s,
                             line(u"&Settings…"_s, u"Ctrl+,"_s, Action::openSettings) }));
    // The lookup by command gives null when no item in the menu carries it, so the item is left
    // out rather than shown disabled.
    EXPECT_EQ(application.item(Action::checkForUpdates), nullptr);
    // The same menu in every mode, also where the window is drawn offscreen.
    EXPECT_NE(MenuApplication({ u"--check-ui"_s }).delegate().mainMenu(), nullptr);
}

TEST(ApplicationMenu, CheckForUpdatesIsEnabledExactlyWhileTheCoordinatorCanCheckAndCallsIt)
{
    MenuApplication application;
    // Starts available but unable to check, so that the first validation sees a present updater
    // that still has to refuse.
    FakeUpdaterCoordinator updater({ .isAvailable = true, .canCheck = false });
    application.session().updater = &updater;
    // The application's own menu was built without the update item, so a separate one is made to
    // get hold of it. It is the second entry, right after About, and the assertion on its command
    // guards that index.
    const std::unique_ptr<QMenuBar> menu = makeApplicationMainMenu(true);
    QAction &check = *menu->actions().constFirst()->menu()->actions().at(1);
    ASSERT_EQ(menuActionOf(check), Action::checkForUpdates);

    EXPECT_FALSE(application.delegate().validateMenuItem(check));
    // Only canCheck changes between the two validations, so the answer has to come from the
    // coordinator's state at the time of the call and not from one remembered earlier.
    updater.update({ .isAvailable = true, .canCheck = true });
    EXPECT_TRUE(application.delegate().validateMenuItem(check));
    application.delegate().performMenuAction(Action::checkForUpdates);
    EXPECT_EQ(updater.checks(), 1);

    // The updater is now absent altogether. Validation has to cope with the null pointer, and the
    // direct call below must leave the count at 1. It also means the session no longer points at
    // the local fake when that is destroyed, which happens before the application is.
    application.session().updater = nullptr;
    EXPECT_FALSE(application.delegate().validateMenuItem(check));
    application.delegate().checkForUpdates();
    EXPECT_EQ(updater.checks(), 1) << "nothing without an updater";
}

TEST(ApplicationMenu, TheRecordingItemsFollowThePhaseInTheMenuAndTheTray)
{
    MenuApplication application;
    ASSERT_NE(application.delegate().statusItem(), nullptr);
    const QList<QAction *> trayItems = application.delegate().statusItem()->contextMenu()->actions();
    // The recording item is the tray menu's second entry. Like the two references below it is
    // taken once and read again after every phase change, so the same actions must be updated in
    // place: replacing them would leave these references dangling.
    QAction &trayRecord = *trayItems.at(1);
    QAction &record = *application.item(Action::toggleRecording);
    QAction &pause = *application.item(Action::pauseResumeRecording);

    // A row is a phase, the account transition flag, and the titles and enabled states expected.
    // Ready appears twice: with the flag set the title stays "Start Recording" but the item is
    // disabled. Finalizing already shows the start title again, though it cannot be used yet.
    const struct {
        RecordingPhase phase;
        bool transitioning;
        QString record;
        bool recordEnabled;
        QString pause;
        bool pauseEnabled;
    } cases[] = {
        { RecordingPhase::ready, false, u"Start Recording"_s, true, u"Pause"_s, false },
        { RecordingPhase::failed, false, u"Start Recording"_s, true, u"Pause"_s, false },
        { RecordingPhase::ready, true, u"Start Recording"_s, false, u"Pause"_s, false },
        { RecordingPhase::starting, false, u"Start Recording"_s, false, u"Pause"_s, false },
        { RecordingPhase::recording, false, u"Stop Recording"_s, true, u"Pause"_s, true },
        { RecordingPhase::paused, false, u"Stop Recording"_s, true, u"Resume"_s, true },
        { RecordingPhase::finalizing, false, u"Start Recording"_s, false, u"Pause"_s, false },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(toString(entry.phase).toStdString() + (entry.transitioning ? " transitioning" : ""));
        // Written for every row, so that the flag set in the third row does not carry over to the
        // later ones.
        application.session().setIsAccountTransitioning(entry.transitioning);
        application.setPhase(entry.phase);
        // The menu bar's items with their mnemonics, the tray's without.
        EXPECT_EQ(record.iconText(), entry.record);
        // iconText() is the title with its mnemonic mark removed, so the comparison above cannot
        // tell whether the mark survived the change of title. This line checks that it did.
        EXPECT_TRUE(record.text().startsWith(u'&')) << record.text().toStdString();
        EXPECT_EQ(record.isEnabled(), entry.recordEnabled);
        EXPECT_EQ(pause.iconText(), entry.pause);
        EXPECT_EQ(pause.isEnabled(), entry.pauseEnabled);
        // Compared through text() itself: a mnemonic mark in the tray title would make this fail.
        EXPECT_EQ(trayRecord.text(), entry.record);
        EXPECT_EQ(trayRecord.isEnabled(), entry.recordEnabled);
    }
    // The titles have changed several times by now; the shortcuts must have stayed as they were.
    EXPECT_EQ(record.shortcut(), QKeySequence(u"Ctrl+Shift+R"_s));
    EXPECT_EQ(pause.shortcut(), QKeySequence(u"Ctrl+Shift+P"_s));
}

TEST(ApplicationMenu, ARecordingCommandActsOnlyWhereThePhaseAllowsIt)
{
    MenuApplication application;
    ApplicationDelegate &delegate = application.delegate();
    {
        SCOPED_TRACE("finalizing: a key combination reaching the command does nothing");
        application.setPhase(RecordingPhase::finalizing);
        // Called on the delegate directly, past the menu item and its enabled state, so the
        // delegate has to check the phase by itself.
        delegate.toggleRecording();
        delegate.pauseResumeRecording();
        application.settle();
        for (Member member : { Member::start, Member::stop, Member::pause, Member::resume })
            EXPECT_TRUE(application.driver->callsOf(member).isEmpty());
    }
    {
        SCOPED_TRACE("recording: the items stop and pause");
        application.setPhase(RecordingPhase::recording);
        delegate.pauseResumeRecording();
        application.settle();
        EXPECT_EQ(application.driver->callsOf(Member::pause).size(), 1);
        // The phase is set by hand to paused, and the same command now has to resume. The calls
        // are counted per member, so the pause recorded earlier does not disturb the count for
        // resume.
        application.setPhase(RecordingPhase::paused);
        delegate.pauseResumeRecording();
        application.settle();
        EXPECT_EQ(application.driver->callsOf(Member::resume).size(), 1);
        // The phase is still paused here: the toggle stops a paused recording as well as a running
        // one.
        delegate.toggleRecording();
        application.settle();
        EXPECT_EQ(application.driver->callsOf(Member::stop).size(), 1);
    }
}

TEST(ApplicationMenu, StartingInLocalModeWithoutAModelOpensTheTranscriptionSettingsAndTheWindow)
{
    MenuApplication application;
    // Changes a copy of the current preferences, so that only the mode and the model path differ
    // from what the application started with.
    application.session().setPreferences([&] {
        ProductPreferences preferences = application.session().preferences();
        preferences.mode = TranscriptionMode::local;
        preferences.localModelPath.clear();
        return preferences;
    }());
    // With a signed-in account in place, the missing model is what this test sets against a start.
    application.session().setAccount(ProductAccount {
        .id = u"account-1"_s, .name = u"Avery Quinn"_s, .email = u"avery@example.com"_s, .isSignedIn = true });
    application.session().setCompact(true);
    application.settle();
    // Compact mode has hidden the main window. Without this check, finding it visible at the end
    // would prove nothing.
    ASSERT_FALSE(application.window().isVisible());

    application.delegate().toggleRecording();
    application.settle();
    EXPECT_TRUE(application.driver->callsOf(Member::start).isEmpty());
    EXPECT_EQ(application.session().page(), ProductPage::settings);
    EXPECT_EQ(application.session().settingsPage(), SettingsPage::transcription);
    EXPECT_FALSE(application.session().isCompact());
    EXPECT_TRUE(application.window().isVisible());
}

TEST(ApplicationMenu, ThePageCommandsLeaveCompactModeAndBringTheWindowForward)
{
    // An empty pane means that the settings page is not looked at for that command. The number of
    // refreshes is how many more the command itself causes: one for the library, none for the
    // others.
    const struct {
        Action action;
        ProductPage page;
        std::optional<SettingsPage> pane;
        int refreshes;
    } cases[] = {
        { Action::newRecording, ProductPage::recorder, {}, 0 },
        { Action::library, ProductPage::library, {}, 1 },
        { Action::openSettings, ProductPage::settings, SettingsPage::general, 0 },
        { Action::openHelp, ProductPage::help, {}, 0 },
        { Action::showApp, ProductPage::history, {}, 0 },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(int(entry.action));
        // A fresh application for each command, so that no page, pane or window state is left over
        // from the one before.
        MenuApplication application;
        // The starting values are chosen to make changes visible: openSettings must move the pane
        // from audio to general, and openHelp must close the profile. showApp expects history, the
        // page set here, so it must bring up the window without changing page.
        application.session().setPage(ProductPage::history);
        application.session().setSettingsPage(SettingsPage::audio);
        application.session().setProfilePresented(true);
        application.session().setCompact(true);
        application.settle();
        // Starting up and the settings above may already have refreshed, so the calls are counted
        // as a difference from this point.
        const qsizetype refreshesBefore = application.driver->callsOf(Member::refresh).size();
        ASSERT_FALSE(application.window().isVisible());

        application.delegate().performMenuAction(entry.action);
        application.settle();
        EXPECT_EQ(application.session().page(), entry.page);
        if (entry.pane) {
            EXPECT_EQ(application.session().settingsPage(), *entry.pane);
        }
        if (entry.action == Action::openHelp) {
            EXPECT_FALSE(application.session().profilePresented());
        }
        EXPECT_EQ(application.driver->callsOf(Member::refresh).size() - refreshesBefore, entry.refreshes);
        EXPECT_FALSE(application.session().isCompact());
        EXPECT_TRUE(application.window().isVisible());
        EXPECT_FALSE(application.delegate().compactPanel().isVisible());
    }
}

TEST(ApplicationMenu, TheViewItemTogglesTheSidebarAndItsTitleFollows)
{
    MenuApplication application;
    // The same action is kept throughout: its title has to change in place.
    QAction &item = *application.delegate().sidebarMenuItem();
    ASSERT_TRUE(application.session().isSidebarVisible());
    EXPECT_EQ(item.text(), u"Hide &Sidebar"_s);
    item.trigger();
    EXPECT_FALSE(application.session().isSidebarVisible());
    EXPECT_EQ(item.text(), u"Show &Sidebar"_s);
    // This time the command does not come through the item, yet the title must follow. It
    // therefore depends on the sidebar's state and not on the item being triggered.
    application.delegate().toggleSidebar();
    EXPECT_TRUE(application.session().isSidebarVisible());
    EXPECT_EQ(item.text(), u"Hide &Sidebar"_s);
}

TEST(ApplicationMenu, AboutShowsTheNameTheVersionAndTheCreditsWithTheirLink)
{
    MenuApplication application;
    // Set before the dialog is first asked for, as its version label is read below. The value
    // belongs to the whole process, which is why the test clears it at the end.
    QCoreApplication::setApplicationVersion(u"1.4.2"_s);
    application.item(Action::showAbout)->trigger();
    AboutDialog *about = application.delegate().aboutDialog();
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_FALSE(about->isModal());
    EXPECT_EQ(about->windowTitle(), u"About Quorvantis"_s);
    EXPECT_EQ(about->nameLabel().text(), u"Quorvantis"_s);
    EXPECT_EQ(about->versionLabel().text(), u"Version 1.4.2"_s);
    // Taken from the clock, so the expected text does not go stale with the year. The space after
    // it in the comparison makes sure that the year ends there.
    const QString year = QString::number(QDate::currentDate().year());
    EXPECT_TRUE(about->creditsLabel().accessibleName().startsWith(u"© "_s + year + u" "_s))
        << about->creditsLabel().accessibleName().toStdString();
    // The terms of the LICENSE file, as every source file names them.
    EXPECT_TRUE(about->creditsLabel().accessibleName().contains(u"GNU General Public License, version 3 or later"_s));
    // The accessible name is checked for the wording, the label's text for the markup: only the
    // latter carries the link tag.
    EXPECT_TRUE(about->creditsLabel().text().contains(u"<a href=\"https://tavro.com/\">"_s));

    // The credits are drawn in the window's own text colour, also after its appearance changes.
    QPalette dark = about->palette();
    // Only the window text colour is changed. The three components of 0xf2 must come back as
    // "#f2f2f2" in the credits' markup, which therefore has to be written anew when the palette
    // changes.
    dark.setColor(QPalette::WindowText, QColor(0xf2, 0xf2, 0xf2));
    about->setPalette(dark);
    EXPECT_TRUE(about->creditsLabel().text().contains(u"color:#f2f2f2"_s)) << about->creditsLabel().text().toStdString();

    // Emits the label's signal in place of a mouse click. The application's URL opener notes the
    // address, and comparing the whole list also shows that it was opened once only.
    Q_EMIT about->creditsLabel().linkActivated(u"https://tavro.com/"_s);
    EXPECT_EQ(application.launch.urlOpener.opened, QList<QUrl> { QUrl(u"https://tavro.com/"_s) });

    // A second request raises the same window.
    application.delegate().showAbout();
    // The same pointer as before: asking again must not build a second dialog.
    EXPECT_EQ(application.delegate().aboutDialog(), about);
    EXPECT_EQ(AboutDialog::versionText({}), u"Version unknown"_s);
    // Application-wide state: left in place, the version would be seen by tests that run later in
    // the same process.
    QCoreApplication::setApplicationVersion({});
}

TEST(ApplicationMenu, TheEditItemsActOnTheFocusedWidget)
{
    MenuApplication application;
    // Owned by the central widget, which deletes it with the window.
    auto *field = new QLineEdit(u"draft"_s, application.window().centralWidget());
    field->show();
    application.window().activateWindow();
    field->setFocus();
    // Activation and focus arrive through the event loop, so the test waits up to five seconds for
    // them. The Edit items act on the focused widget, and without the focus nothing below would
    // reach the field.
    ASSERT_TRUE(runUntil([&] { return QApplication::focusWidget() == field; }, std::chrono::seconds(5)));

    // Items are found by menu and title without the mnemonic mark: "Cut" finds "Cu&t". The fatal
    // assertion inside leaves only this lambda, not the test, but does keep a null item from being
    // triggered.
    const auto trigger = [&](const QString &title) {
        QAction *item = application.item(u"Edit"_s, title);
        ASSERT_NE(item, nullptr) << title.toStdString();
        item->trigger();
    };
    // The steps build on one another: Select All gives Cut its selection, Cut empties the field,
    // Undo brings "draft" back, and Redo empties it again. Changing their order changes every
    // expected text.
    trigger(u"Select All"_s);
    EXPECT_EQ(field->selectedText(), u"draft"_s);
    trigger(u"Cut"_s);
    EXPECT_EQ(field->text(), QString());
    trigger(u"Undo"_s);
    EXPECT_EQ(field->text(), u"draft"_s);
    trigger(u"Redo"_s);
    EXPECT_EQ(field->text(), QString());
}

// The Edit items are enabled only where they would do something for the focused control, as the
// menu opens; a selectable label's selection is copied and selected whole.
TEST(ApplicationMenu, TheEditItemsAreEnabledOnlyWhereTheFocusedControlCanTakeThem)
{
    MenuApplication application;
    auto *button = new QPushButton(u"Nothing to edit"_s, application.window().centralWidget());
    auto *label = new QLabel(u"pasted text"_s, application.window().centralWidget());
    // A plain QLabel does not let its text be selected; these flags are what make it a control
    // that Copy and Select All can apply to.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto *field = new QLineEdit(application.window().centralWidget());
    for (QWidget *widget : { static_cast<QWidget *>(button), static_cast<QWidget *>(label), static_cast<QWidget *>(field) })
        widget->show();
    application.window().activateWindow();
    // Edit is the third menu, after the application menu and File.
    QMenu &edit = *application.delegate().mainMenu()->actions().at(2)->menu();
    // The titles of the items enabled once the menu is about to open on `focused`.
    const auto enabled = [&](QWidget *focused) {
        focused->setFocus();
        EXPECT_TRUE(runUntil([&] { return QApplication::focusWidget() == focused; }, std::chrono::seconds(5)));
        // Emitting the signal runs the same update as opening the menu would, without a popup that
        // could take the focus away from the control being examined.
        Q_EMIT edit.aboutToShow();
        QStringList titles;
        for (QAction *item : edit.actions()) {
            if (!item->isSeparator() && item->isEnabled())
                titles.append(item->iconText());
        }
        return titles;
    };
    // A button has no text to edit, so no item is enabled.
    EXPECT_EQ(enabled(button), QStringList());
    EXPECT_EQ(enabled(field), QStringList { u"Paste"_s });
    // QLineEdit::setText() clears the undo history, which is why Undo stays disabled although the
    // text has changed. Text without a selection adds Select All, but neither Cut nor Copy.
    field->setText(u"draft"_s);
    EXPECT_EQ(enabled(field), (QStringList { u"Paste"_s, u"Select All"_s }));
    field->selectAll();
    // Cut and Copy come with the selection. Select All remains enabled even though everything is
    // selected already.
    EXPECT_EQ(enabled(field), (QStringList { u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Select All"_s }));
    // A label can be read but not changed, so Cut and Paste stay disabled. Copy is missing as
    // nothing in the label is selected yet; the field's selection does not count once the focus
    // has moved.
    EXPECT_EQ(enabled(label), QStringList { u"Select All"_s });

    // The label still has the focus from the call above, so the command reaches it and not the
    // field.
    application.item(u"Edit"_s, u"Select All"_s)->trigger();
    EXPECT_EQ(label->selectedText(), u"pasted text"_s);
    EXPECT_EQ(enabled(label), (QStringList { u"Copy"_s, u"Select All"_s }));
    application.item(u"Edit"_s, u"Copy"_s)->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"pasted text"_s);
}

TEST(ApplicationMenu, QuitAsksForTermination)
{
    MenuApplication application({ u"--preview"_s });
    // Quitting is recorded by the delegate and control returns here, so the result can be read
    // right after the command.
    application.delegate().performMenuAction(Action::quit);
    EXPECT_TRUE(application.delegate().hasTerminated());
}
}
