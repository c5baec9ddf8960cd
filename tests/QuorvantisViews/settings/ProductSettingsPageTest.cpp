// SPDX-License-Identifier: GPL-3.0-or-later
// The settings page over session scenarios: which pane shows what, the busy and account-change
// rules, and the update settings over a fake coordinator.
#include <QuorvantisViews/account/HostedAccountAction.h>
#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/settings/AccessibilitySetupRow.h>
#include <QuorvantisViews/settings/ProductSettingsPage.h>
#include <QuorvantisViews/settings/ProductUpdaterSettings.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/settings/SettingsPicker.h>
#include <QuorvantisViews/settings/SettingsPickerRow.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>
#include <QuorvantisViews/settings/SettingsSwitchRow.h>
#include <QuorvantisViews/settings/panes/AccountSettingsPane.h>
#include <QuorvantisViews/settings/panes/AppearanceSettingsPane.h>
#include <QuorvantisViews/settings/panes/AudioSettingsPane.h>
#include <QuorvantisViews/settings/panes/GeneralSettingsPane.h>
#include <QuorvantisViews/settings/panes/KeyboardSettingsPane.h>
#include <QuorvantisViews/settings/panes/TranscriptionSettingsPane.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/window/ProductKeyEquivalents.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeDesktopOpeners.h>
#include <tests/support/FakeUpdaterCoordinator.h>
#include <tests/support/views/AccessibilityAudit.h>
#include <tests/support/views/KeyboardWalk.h>
#include <tests/support/views/SessionScenario.h>

#include <QLabel>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace ProductSettingsPageTest {
// Runs the settings page over a named session scenario and checks it from both ends: what a
// control writes to the session, and what the widgets show once the session changes. A test calls
// open, or builds the scenario and the page by hand where something must be set on the session
// first. It then acts through switchRow, choose or the session itself, calls settle, and reads
// preferences and widgets. The page and the session are shared through the fixture's members, and
// the pane helpers look at whichever pane is shown at the time of the call.
class SettingsPageFixture : public DeterministicViewFixture {
protected:
    // The page over `state` on `pane`.
    void open(const QString &state, SettingsPage pane)
    {
        scenario = std::make_unique<SessionScenario>(state);
        // The pane is chosen before the page exists, so the page is built on it and the test
        // starts without a change of pane.
        session().openSettings(pane);
        ViewContext context = scenario->viewContext(desktop);
        // The fixture's own opener goes into the context before the page is built, so that a
        // button which opens desktop settings leaves an entry in settingsOpener.opened.
        context.settingsOpener = &settingsOpener;
        page = std::make_unique<ProductSettingsPage>(session(), context);
        page->resize(1000, 640);
        page->show();
        page->activateWindow();
        // A widget has the focus only in an active window, and activation can arrive later than
        // the request for it. Without this wait the hasFocus and focusWidget checks would depend
        // on timing. The ASSERT macros return without a value, which is why this helper and choose
        // return void.
        ASSERT_TRUE(runUntil([&] { return page->isActiveWindow(); }));
        settle();
    }

    ProductSession &session() { return scenario->session(); }

    // Tests call this between a change and the reading of widgets that follow it; a widget read
    // too early may still show the state before the change.
    void settle() { deliverPostedEvents(); }

    // The cast gives null when the shown pane is of another class, and the throw then fails the
    // test with a message instead of a null dereference. An ASSERT cannot be used here because the
    // function returns a reference. The reference is to the pane shown now, so fetch it again
    // after opening another pane.
    template<typename Pane>
    Pane &pane() const
    {
        auto *shown = qobject_cast<Pane *>(&page->pane());
        if (!shown)
            throw std::runtime_error("another pane is shown");
        return *shown;
    }

    // The switch row of the shown pane titled `title`.
    SettingsSwitchRow &switchRow(const QString &title) const
    {
        // The search covers hidden rows too and takes the first exact match. A row whose title is
        // reworded must be renamed in the tests as well, or the lookup throws.
        for (auto *row : page->pane().findChildren<SettingsSwitchRow *>()) {
            if (row->titleLabel().text() == title)
                return *row;
        }
        throw std::runtime_error("no switch row " + title.toStdString());
    }

    // Titles are returned in the picker's order, so comparing them with a list checks the order as
    // well as the entries.
    static QStringList choices(const SettingsPickerRow &row)
    {
        QStringList titles;
        for (int index = 0; index < row.picker().count(); ++index)
            titles.append(row.picker().itemText(index));
        return titles;
    }

    // Chooses the picker's entry titled `title`, as a person does.
    void choose(SettingsPickerRow &row, const QString &title)
    {
        const int index = row.picker().findText(title);
        // An unknown title gives -1, and stopping here keeps that from being set as the current
        // index, which would clear the choice.
        ASSERT_GE(index, 0) << title.toStdString();
        row.picker().setCurrentIndex(index);
        // Setting the index from code does not send activated, which Qt keeps for a choice made by
        // the user, so it is sent by hand. The index is set first so that a handler reading the
        // picker finds the new entry.
        Q_EMIT row.picker().activated(index);
        settle();
    }

    // Members are destroyed in reverse order: the page goes first, then the scenario with its
    // session, then the opener the page was given. Keep this order when adding members.
    FakeDesktopSettingsOpener settingsOpener;
    std::unique_ptr<SessionScenario> scenario;
    std::unique_ptr<ProductSettingsPage> page;
};

using SettingsPageView = SettingsPageFixture;

TEST_F(SettingsPageView, EachPaneIsTitledByItsNameAndTheFooterNamesTheService)
{
    open(u"settings"_s, SettingsPage::general);
    // One page is taken through the panes, so this also checks that header, container and busy
    // note stay right after a change of pane, not just on a new page.
    for (const SettingsPage pane : SettingsPage::allCases()) {
        SCOPED_TRACE(pane.rawValue().toStdString());
        session().openSettings(pane);
        settle();
        EXPECT_EQ(page->header().title().fullText(), pane.rawValue());
        EXPECT_TRUE(page->paneContainer().isEnabled());
        EXPECT_FALSE(page->busyNote().isVisible());
        // The audit returns its findings as a list; comparing it with an empty one makes a failure
        // print them.
        EXPECT_EQ(auditAccessibility(*page), QStringList());
    }
    EXPECT_EQ(page->footer().text(),
              u"Quorvantis  \u00B7  "_s + QUrl(ProductPreferences::defaultAPIBase()).host());
    // The footer check builds its expected text from the same URL, so it would also pass with no
    // host at all. This line rules that out.
    EXPECT_FALSE(QUrl(ProductPreferences::defaultAPIBase()).host().isEmpty());
}

// Another pane chosen while the keyboard is in the window (on a sidebar row, here a button beside
// the pane) takes the keyboard to its first control, so that a screen reader reads the pane; so
// does one chosen while the keyboard is in the pane that goes. A pane without controls leaves it.
TEST_F(SettingsPageView, TheKeyboardGoesOnToTheChosenPanesFirstControl)
{
    open(u"settings"_s, SettingsPage::general);
    // The button is a child of the page but not of the pane, so it survives each change of pane. A
    // child added to a window already shown stays hidden until show is called, and a hidden widget
    // cannot hold the focus.
    auto *row = new QPushButton(u"Pane"_s, page.get());
    row->show();
    // Alternates the two starting places: true puts the focus on the row before the change, false
    // leaves it where the last change put it, inside the pane about to go.
    bool fromRow = true;
    for (const SettingsPage chosen : SettingsPage::allCases()) {
        if (chosen == SettingsPage::general)
            continue;
        SCOPED_TRACE(chosen.rawValue().toStdString() + (fromRow ? " from the row" : " from the pane"));
        if (fromRow)
            row->setFocus();
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        session().openSettings(chosen);
        settle();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        // Without the recording shortcut's settings the keyboard pane lists keys only: the keyboard
        // stays on the row.
        if (chosen == SettingsPage::keyboard) {
            // This holds only if the keyboard pane comes up on a turn that starts from the row, so
            // the order of allCases matters here. The continue leaves fromRow true, and the next
            // pane starts from the row again.
            EXPECT_EQ(focus, row);
            continue;
        }
        EXPECT_TRUE(page->pane().isAncestorOf(focus)) << focus->metaObject()->className();
        EXPECT_FALSE(accessibleName(*focus).isEmpty()) << focus->metaObject()->className();
        if (chosen == SettingsPage::audio) {
            EXPECT_EQ(focus, &pane<AudioSettingsPane>().soundSettingsButton());
        }
        fromRow = !fromRow;
    }
}

TEST_F(SettingsPageView, AutoPasteShowsTheAccessibilityRowAndTheAutoSubmitRulesInPlace)
{
    open(u"settings"_s, SettingsPage::general);
    auto &general = pane<GeneralSettingsPane>();
    QWidget *accessibility = general.findChild<AccessibilitySetupRow *>();
    ASSERT_NE(accessibility, nullptr);
    EXPECT_FALSE(accessibility->isVisible());
    EXPECT_FALSE(general.autoSubmitGroup().isVisible());
    EXPECT_EQ(general.updatesGroup(), nullptr) << "no updater: no Updates group";

    SettingsSwitch &autoPaste = switchRow(u"Auto-paste"_s).settingsSwitch();
    autoPaste.setFocus();
    ASSERT_TRUE(autoPaste.hasFocus());
    autoPaste.click();
    settle();
    EXPECT_TRUE(session().preferences().autoPaste);
    // Comparing addresses shows that the change updated the existing pane and did not build
    // another, which would have lost the focus checked next.
    EXPECT_EQ(&page->pane(), &general) << "the pane is kept, and the keyboard with it";
    EXPECT_TRUE(autoPaste.hasFocus());
    EXPECT_TRUE(accessibility->isVisible());
    EXPECT_TRUE(general.autoSubmitGroup().isVisible());

    // A rule is stored while the group is visible, so that switching auto-paste off has something
    // to lose: the size must still be 1 afterwards.
    session().updatePreferences([](ProductPreferences &preferences) {
        preferences.autoSubmitRules = { { u"org.example.Editor"_s, ProductSubmitKey::enter } };
    });
    autoPaste.click();
    settle();
    EXPECT_FALSE(accessibility->isVisible());
    EXPECT_FALSE(general.autoSubmitGroup().isVisible());
    EXPECT_EQ(session().preferences().autoSubmitRules.size(), 1) << "the rules stay stored";

    // "Keep history for" stays usable with the text not retained.
    switchRow(u"Retain pasted text"_s).settingsSwitch().click();
    settle();
    EXPECT_FALSE(session().preferences().retainPasteText);
    // This takes the first picker row found in the pane. The check of its choices below confirms
    // that it is the retention row, and would fail if another picker came before it.
    auto *retention = general.findChild<SettingsPickerRow *>();
    ASSERT_NE(retention, nullptr);
    EXPECT_EQ(choices(*retention), (QStringList { u"7 days"_s, u"30 days"_s, u"90 days"_s }));
    EXPECT_TRUE(retention->picker().isEnabled());
    choose(*retention, u"90 days"_s);
    EXPECT_EQ(session().preferences().pasteRetentionDays, 90);
}

TEST_F(SettingsPageView, TheUpdatesGroupFollowsTheCoordinatorsAvailability)
{
    // The updater starts unavailable and is set on the session before the page is built, which is
    // why this test does not use open. No pane is chosen either: the cast to the general pane
    // relies on the scenario showing it.
    FakeUpdaterCoordinator updater(FakeUpdaterCoordinator::Answers { .isAvailable = false });
    scenario = std::make_unique<SessionScenario>(u"settings"_s);
    session().updater = &updater;
    page = std::make_unique<ProductSettingsPage>(session(), scenario->viewContext(desktop));
    page->show();
    settle();
    SettingsGroup *updates = pane<GeneralSettingsPane>().updatesGroup();
    // An updater that is present but unavailable gives a hidden group, whereas no updater gives a
    // null one. The group has to exist for a later change of availability to show it in place.
    ASSERT_NE(updates, nullptr);
    EXPECT_FALSE(updates->isVisible());
    updater.update({ .isAvailable = true });
    settle();
    EXPECT_TRUE(updates->isVisible());
    EXPECT_EQ(updates->titleLabel().text(), u"Updates"_s);
}

TEST_F(SettingsPageView, WhileACaptureRunsThePaneIsDisabledUnderTheBusyNote)
{
    open(u"recording"_s, SettingsPage::general);
    ASSERT_TRUE(session().snapshot().isBusy());
    EXPECT_TRUE(page->busyNote().isVisible());
    EXPECT_EQ(page->busyNote().text(), u"Finish recording to change settings."_s);
    EXPECT_FALSE(page->paneContainer().isEnabled());
    EXPECT_TRUE(page->header().isEnabled());
    EXPECT_TRUE(page->footer().isEnabled());
    // The value is compared with what it was before the click, so the test does not depend on the
    // scenario's default. A click on a disabled button does nothing, even when sent from code.
    const bool before = session().preferences().minimizeOnStart;
    SettingsSwitch &minimize = switchRow(u"Minimize when recording starts"_s).settingsSwitch();
    minimize.click();
    settle();
    EXPECT_EQ(session().preferences().minimizeOnStart, before);
    minimize.setFocus();
    EXPECT_FALSE(minimize.hasFocus()) << "no control of the pane takes the focus";

    session().openSettings(SettingsPage::transcription);
    settle();
    // isEnabled is also false when a parent is disabled, so this holds for a pane opened during
    // the capture without the picker being disabled itself.
    EXPECT_FALSE(pane<TranscriptionSettingsPane>().modeRow().picker().isEnabled());
    session().openSettings(SettingsPage::account);
    settle();
    ASSERT_NE(pane<AccountSettingsPane>().signOutButton(), nullptr);
    EXPECT_FALSE(pane<AccountSettingsPane>().signOutButton()->isEnabled());
}

// The same pane reference is used through both changes of mode, so the test also needs the pane to
// be kept. The provider group is null until Hosted is chosen; after the return to local the hosted
// group still exists and is only hidden.
TEST_F(SettingsPageView, TheModeSwapsTheLocalAndHostedGroupsInPlace)
{
    open(u"settings"_s, SettingsPage::transcription);
    auto &transcription = pane<TranscriptionSettingsPane>();
    EXPECT_EQ(choices(transcription.modeRow()), (QStringList { u"Free local"_s, u"Hosted"_s }));
    EXPECT_EQ(transcription.modeRow().picker().accessibleName(), u"Transcription mode"_s);
    EXPECT_EQ(choices(transcription.languageRow()),
              (QStringList { u"Auto-detect"_s, u"English"_s, u"Romanian"_s, u"French"_s, u"German"_s, u"Spanish"_s }));
    // The picker shows the language's name, while the preference stores its code: "Romanian"
    // becomes "ro".
    choose(transcription.languageRow(), u"Romanian"_s);
    EXPECT_EQ(session().preferences().language, u"ro"_s);
    ASSERT_NE(transcription.localGroup(), nullptr);
    EXPECT_TRUE(transcription.localGroup()->isVisible());
    EXPECT_EQ(transcription.providerGroup(), nullptr);

    choose(transcription.modeRow(), u"Hosted"_s);
    EXPECT_EQ(session().preferences().mode, TranscriptionMode::hosted);
    ASSERT_NE(transcription.hostedGroup(), nullptr);
    EXPECT_TRUE(transcription.providerGroup()->isVisible());
    EXPECT_TRUE(transcription.hostedGroup()->isVisible());
    EXPECT_FALSE(transcription.localGroup()->isVisible());
    EXPECT_EQ(transcription.accountLine()->text(), u"Signed in as Avery Quinn"_s);
    EXPECT_FALSE(transcription.accountAction()->isVisible());
    EXPECT_EQ(transcription.saveAudioSwitch()->accessibleName(), u"Save audio for playback across devices"_s);
    transcription.saveAudioSwitch()->click();
    settle();
    EXPECT_TRUE(session().preferences().saveAudioAcrossDevices);
    EXPECT_TRUE(transcription.saveAudioSwitch()->isChecked());

    choose(transcription.modeRow(), u"Free local"_s);
    EXPECT_FALSE(transcription.hostedGroup()->isVisible());
    EXPECT_TRUE(transcription.localGroup()->isVisible());
}

// A screen reader's toggle sends no click: "Save audio for playback across devices" and "Check
// automatically" act on it as on a click, and never on showing a value changed elsewhere.
TEST_F(SettingsPageView, TheHostedAndUpdateSwitchesActOnAScreenReadersToggleAndNotOnARefresh)
{
    open(u"hosted-loaded"_s, SettingsPage::transcription);
    int saves = 0;
    // Counts the session's reports of changed preferences. The toggle makes 1 and the outside
    // change below makes 2; a switch that wrote back while being refreshed would make 3.
    session().onPreferencesChanged = [&saves](const ProductPreferences &) { ++saves; };
    SettingsSwitch &saveAudio = *pane<TranscriptionSettingsPane>().saveAudioSwitch();
    ASSERT_FALSE(saveAudio.isChecked());
    ASSERT_TRUE(toggleAsScreenReader(saveAudio));
    settle();
    EXPECT_TRUE(session().preferences().saveAudioAcrossDevices);
    EXPECT_TRUE(saveAudio.isChecked());
    EXPECT_EQ(saves, 1);
    session().updatePreferences([](ProductPreferences &preferences) { preferences.saveAudioAcrossDevices = false; });
    settle();
    EXPECT_FALSE(saveAudio.isChecked());
    EXPECT_EQ(saves, 2) << "showing the stored value wrote nothing";

    FakeUpdaterCoordinator updater;
    ProductUpdaterSettings updates(session(), updater);
    updates.show();
    settle();
    ASSERT_TRUE(toggleAsScreenReader(updates.automaticSwitch()));
    settle();
    EXPECT_TRUE(updater.automaticallyChecks());
    EXPECT_TRUE(updates.automaticSwitch().isChecked());
    // Turns the setting off from the updater's side. The count of settings made stays at the 1
    // from the toggle, so a 2 below would mean that the refresh had written the value back.
    updater.update({ .automaticallyChecks = false });
    settle();
    EXPECT_FALSE(updates.automaticSwitch().isChecked());
    EXPECT_EQ(updater.automaticSettings(), 1) << "showing the updater's setting wrote nothing";
}

TEST_F(SettingsPageView, HostedAndSignedOutTheAccountLineIsTheAccountsDetail)
{
    open(u"hosted-signed-out"_s, SettingsPage::transcription);
    auto &transcription = pane<TranscriptionSettingsPane>();
    ASSERT_NE(transcription.accountLine(), nullptr);
    // The expected text is asked of the session and not spelled out, so what is checked is that
    // both give the same wording. Unlike the signed-in case, the action beside the line is
    // visible.
    EXPECT_EQ(transcription.accountLine()->text(), session().accountDisplayDetail());
    EXPECT_TRUE(transcription.accountAction()->isVisible());
}

TEST_F(SettingsPageView, TheKeyboardPaneListsTheMenusKeysAsTheMenuWritesThem)
{
    open(u"settings"_s, SettingsPage::keyboard);
    QStringList shown;
    for (QLabel *keys : pane<KeyboardSettingsPane>().keyLabels())
        shown.append(keys->text());
    // Two checks work together: the literal list pins the keys and their order, and the table
    // below shows that the pane agrees with the shared key equivalents. A changed key must be
    // updated here too. Both use the platform's native spelling, so the literals fit platforms
    // that write "Ctrl+".
    EXPECT_EQ(shown, (QStringList { u"Ctrl+,"_s, u"Ctrl+N"_s, u"Ctrl+L"_s, u"Ctrl+Shift+R"_s, u"Ctrl+Shift+P"_s }));
    QStringList fromTable;
    for (const ProductKeyEquivalent &equivalent : productKeyEquivalents())
        fromTable.append(equivalent.keys.toString(QKeySequence::NativeText));
    EXPECT_EQ(shown, fromTable);
    for (const char *action : { "Settings", "New recording page", "Show library", "Start or stop recording",
                                "Pause or resume recording" }) {
        bool found = false;
        for (QLabel *label : page->pane().findChildren<QLabel *>())
            found = found || label->text() == QString::fromLatin1(action);
        EXPECT_TRUE(found) << action;
    }
}

TEST_F(SettingsPageView, TheThemePickerWritesTheAppearance)
{
    open(u"settings"_s, SettingsPage::appearance);
    SettingsPickerRow &theme = pane<AppearanceSettingsPane>().themeRow();
    EXPECT_EQ(choices(theme), (QStringList { u"System"_s, u"Light"_s, u"Dark"_s }));
    // System comes last, when Light has just been stored, so its check cannot pass merely because
    // the value was already there. Light likewise follows Dark.
    const struct {
        const char *title;
        AppAppearance stored;
    } cases[] = { { "Dark", AppAppearance::dark }, { "Light", AppAppearance::light }, { "System", AppAppearance::system } };
    for (const auto &entry : cases) {
        choose(theme, QString::fromLatin1(entry.title));
        EXPECT_EQ(session().preferences().appearance, entry.stored) << entry.title;
    }
}

TEST_F(SettingsPageView, TheAudioPaneShowsTheRecordersMicrophoneAndOpensTheSoundSettings)
{
    // The recording scenario gives the session a microphone name and levels to compare with the
    // widgets.
    open(u"recording"_s, SettingsPage::audio);
    auto &audio = pane<AudioSettingsPane>();
    EXPECT_EQ(audio.microphoneName().text(), session().snapshot().microphoneName);
    EXPECT_EQ(audio.meter().size(), QSize(130, 24));
    EXPECT_EQ(audio.meter().levels(), session().snapshot().levels);
    // The page is opened again over an idle session because a running capture disables the pane,
    // and the click would then do nothing. This replaces the first page, so the audio reference
    // above must not be used after this line.
    open(u"settings"_s, SettingsPage::audio);
    pane<AudioSettingsPane>().soundSettingsButton().click();
    EXPECT_EQ(settingsOpener.opened, (QList<DesktopSettingsOpener::Page> { DesktopSettingsOpener::Page::sound }));
}

TEST_F(SettingsPageView, TheAccountPaneFollowsTheSignInStateAndARefusedSignOutIsShown)
{
    open(u"ready-without-account"_s, SettingsPage::account);
    {
        // The inner block ends the life of this reference before the account changes; the pane is
        // then fetched again for the signed-in checks. In each state one of the sign-out button
        // and the account action is null.
        auto &signedOut = pane<AccountSettingsPane>();
        EXPECT_EQ(signedOut.group().titleLabel().text(), u"Free account"_s);
        EXPECT_EQ(signedOut.heading().text(), u"Sign in to start recording."_s);
        EXPECT_EQ(signedOut.detail().text(), u"Use Google or email and password. No card required."_s);
        EXPECT_EQ(signedOut.signOutButton(), nullptr);
        EXPECT_NE(signedOut.accountAction(), nullptr);
    }
    session().setAccount(ProductAccount { .id = u"account-1"_s, .name = u"Avery Quinn"_s,
                                          .email = u"avery@example.com"_s, .isSignedIn = true });
    settle();
    auto &signedIn = pane<AccountSettingsPane>();
    EXPECT_EQ(signedIn.group().titleLabel().text(), u"Your account"_s);
    EXPECT_EQ(signedIn.heading().text(), u"Avery Quinn"_s);
    EXPECT_EQ(signedIn.detail().text(), u"avery@example.com"_s);
    ASSERT_NE(signedIn.signOutButton(), nullptr);
    EXPECT_EQ(signedIn.accountAction(), nullptr);

    // Without a way to sign out the session refuses, and says why.
    session().signOut = nullptr;
    // The refusal has two sides: a message that is present and not empty, and an account that is
    // still signed in.
    signedIn.signOutButton()->click();
    settle();
    ASSERT_TRUE(session().errorMessage().has_value());
    EXPECT_FALSE(session().errorMessage()->isEmpty());
    EXPECT_TRUE(session().account().isSignedIn);
}

// A coordinator available to the page whose checks the base class refuses: canCheck() is false.
class RefusingUpdaterCoordinator final : public ProductUpdaterCoordinator {
public:
    bool isAvailable() const override { return true; }
};

TEST_F(SettingsPageView, TheUpdateSettingsShowTheCoordinatorAndFollowTheSessionsIdleness)
{
    scenario = std::make_unique<SessionScenario>(u"recording"_s);
    FakeUpdaterCoordinator updater;
    // The update settings are built here without a page around them, so the disabled switch is
    // their own response to the session's work and not inherited from a disabled pane container.
    ProductUpdaterSettings busy(session(), updater);
    busy.show();
    settle();
    EXPECT_EQ(busy.automaticSwitch().accessibleName(), u"Check automatically"_s);
    EXPECT_FALSE(busy.automaticSwitch().isEnabled()) << "work in flight";
    EXPECT_FALSE(busy.messageLabel().isVisible());

    // From here session() returns the new, idle session, so the second widget must be built after
    // this line. Both widgets share one updater, which leaves the session as the difference
    // between them.
    scenario = std::make_unique<SessionScenario>(u"settings"_s);
    ProductUpdaterSettings idle(session(), updater);
    idle.show();
    settle();
    EXPECT_TRUE(idle.automaticSwitch().isEnabled());
    idle.automaticSwitch().click();
    settle();
    EXPECT_TRUE(updater.automaticallyChecks());
    EXPECT_TRUE(idle.automaticSwitch().isChecked());
    // Availability of the check is turned off and on again from the coordinator's side, which
    // shows that the button follows later changes and not only the state it was built with.
    updater.update({ .canCheck = false });
    settle();
    EXPECT_FALSE(idle.checkButton().isEnabled()) << "follows the coordinator's change";
    updater.update({ .canCheck = true });
    settle();
    ASSERT_TRUE(idle.checkButton().isEnabled());
    idle.checkButton().click();
    // The count is exactly 1, so earlier steps such as the automatic switch must not have started
    // a check of their own.
    EXPECT_EQ(updater.checks(), 1);

    RefusingUpdaterCoordinator refusing;
    ProductUpdaterSettings refused(session(), refusing);
    refused.show();
    settle();
    EXPECT_FALSE(refused.checkButton().isEnabled());
    // The coordinator is called directly because the button is disabled and a click on it would do
    // nothing. The message must then reach the widget from the coordinator, and the label, hidden
    // in the first part of the test, becomes visible.
    refusing.checkForUpdates();
    settle();
    EXPECT_TRUE(refused.messageLabel().isVisible());
    EXPECT_EQ(refused.messageLabel().text(),
              u"Finish recording and wait for current work to complete before updating or quitting."_s);
}
}
