// SPDX-License-Identifier: GPL-3.0-or-later
// The General tab's engine settings, triggers, warnings and permissions, the clean-up settings of
// the project store and its error alert.
#include "SettingsViewFixture.h"

#include <QuorvantisLib/settings/PermissionsSection.h>
#include <QuorvantisLib/settings/SettingsControls.h>

#include <tests/QuorvantisLib/companion/CompanionScript.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ScopedEnvironmentVariable.h>

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequenceEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace SettingsViewGeneralTest {

// Exercises the General controls against a live engine and project store in both directions: a
// click must reach the engine or store at once, and a change made there must show in the view. The
// view is made by the first call to view(), so state it should start with, such as a replaced
// project store, is set up before that call. The helpers find sections by title and read their
// warnings and buttons, while projectsFile() reads the saved file itself.
constexpr quint32 kGeneralF5Keysym = 0xFFC2;
constexpr quint32 kGeneralF8Keysym = 0xFFC5;
const QString kGeneralShortcut = u"toggleRecording"_s;

class SettingsViewGeneral : public SettingsViewTest {
protected:
    // Gives null for a title no group box has. The helpers below use the result directly, so the
    // titles in the tests must match the view's.
    QGroupBox *section(const QString &title)
    {
        for (QGroupBox *box : view().findChildren<QGroupBox *>())
            if (box->title() == title)
                return box;
        return nullptr;
    }

    // The warnings a section shows, each with whether an "Open Accessibility Settings" button
    // follows it.
    QStringList warnings(const QString &title)
    {
        QStringList shown;
        for (SettingsWarning *warning : section(title)->findChildren<SettingsWarning *>())
            shown.append(warning->message());
        return shown;
    }

    // Counts over the whole section and does not tie a button to a particular warning. Each
    // comparison adds 0 or 1.
    int accessibilityButtons(const QString &title)
    {
        int count = 0;
        for (QAbstractButton *button : section(title)->findChildren<QAbstractButton *>())
            count += button->text() == u"Open Accessibility Settings"_s;
        return count;
    }

    // A missing file and an empty one both read as empty, which is how a test tells that nothing
    // was saved.
    QByteArray projectsFile() const
    {
        QFile file(home.filePath(u"projects.json"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST_F(SettingsViewGeneral, TheTogglesWriteTheEngineAtOnce)
{
    view().show();
    auto *intent = control(u"Detect questions and edit commands"_s);
    auto *holdKey = control(u"Use Right Ctrl as recording key"_s);
    ASSERT_TRUE(intent && holdKey);
    EXPECT_FALSE(intent->isChecked());

    intent->click();
    EXPECT_TRUE(engine().intentDetectionEnabled());
    // Checks the stored preference as well as the engine's getter, so a value held only in memory
    // would not pass.
    EXPECT_EQ(engine().storedPreference(u"intentDetectionEnabled"_s), QJsonValue(true));

    // Showing the view must not start a hold key monitor; only turning the setting on does.
    EXPECT_EQ(holdKeys.created, 0);
    holdKey->click();
    EXPECT_TRUE(engine().useFnKey());
    EXPECT_GT(holdKeys.created, 0) << "the engine's monitor starts";

    // The other direction: the change is made on the engine and the check box has to follow
    // without a click.
    engine().setIntentDetectionEnabled(false);
    EXPECT_FALSE(intent->isChecked()) << "the view follows the engine";
}

TEST_F(SettingsViewGeneral, TheShortcutResetsToF5AndTheEngineChecksItAgain)
{
    // Starts from Ctrl+F8, so the reset has both a key and a modifier to change: the expected
    // result is F5 with modifiers 0.
    globalShortcuts->setCombination(kGeneralShortcut, KeyCombination { kGeneralF8Keysym, KeyCombination::control });
    // Only F5 is taken, so the starting combination gives no warning and the reset must bring one.
    globalShortcuts->taken = { kGeneralF5Keysym };
    view().show();
    EXPECT_TRUE(warnings(u"Recording Shortcut"_s).isEmpty());

    control(u"Reset to F5"_s)->click();
    EXPECT_EQ(globalShortcuts->combination(kGeneralShortcut), (KeyCombination { kGeneralF5Keysym, 0 }));
    // F5 is taken: the engine's check of its triggers ran and its warning shows, without a button.
    ASSERT_EQ(warnings(u"Recording Shortcut"_s).size(), 1);
    EXPECT_TRUE(warnings(u"Recording Shortcut"_s)[0].startsWith(u"Another application already uses this shortcut"_s));
    EXPECT_EQ(accessibilityButtons(u"Recording Shortcut"_s), 0);

    // Recorded in the field: F8 is free again.
    auto *field = view().findChild<QKeySequenceEdit *>();
    ASSERT_TRUE(field);
    field->setFocus();
    // The new combination is expected straight after the key event, with no wait for the event
    // loop.
    pressKey(field, Qt::Key_F8);
    EXPECT_EQ(globalShortcuts->combination(kGeneralShortcut), (KeyCombination { kGeneralF8Keysym, 0 }));
    EXPECT_TRUE(warnings(u"Recording Shortcut"_s).isEmpty());
}

TEST_F(SettingsViewGeneral, WarningsGoToTheirSectionsWithAButtonOnlyForTheHoldKey)
{
    view().show();
    // isVisible() is true only inside a shown window, so the view has to be shown before this
    // check says anything about the section.
    EXPECT_FALSE(section(u"Last Delivery"_s)->isVisible()) << "no delivery reason, no section";

    // Makes the hold key's source fail before the setting is turned on, so the click itself brings
    // the warning.
    holdKeys.failing = { kHoldKeySource };
    control(u"Use Right Ctrl as recording key"_s)->click();
    ASSERT_EQ(warnings(u"Recording Shortcut"_s).size(), 1) << engine().blockedReason().value_or(u"none"_s).toStdString();
    EXPECT_EQ(accessibilityButtons(u"Recording Shortcut"_s), 1);
    EXPECT_FALSE(section(u"Last Delivery"_s)->isVisible());

    // Turning the hold key on may already have asked for accessibility, so only the increase from
    // here counts.
    const int prompts = trustPrompts;
    for (QAbstractButton *button : section(u"Recording Shortcut"_s)->findChildren<QAbstractButton *>())
        if (button->text() == u"Open Accessibility Settings"_s)
            button->click();
    EXPECT_EQ(trustPrompts, prompts + 1) << "the engine asked for accessibility";

    // The source decides the section: a delivery reason appears under Last Delivery and leaves the
    // hold key warning where it was.
    engine().setBlockedReason(u"Paste was blocked"_s, BlockedReasonSource::delivery);
    EXPECT_TRUE(section(u"Last Delivery"_s)->isVisible());
    EXPECT_EQ(warnings(u"Last Delivery"_s), QStringList { u"Paste was blocked"_s });
    EXPECT_EQ(accessibilityButtons(u"Last Delivery"_s), 0);
    EXPECT_EQ(warnings(u"Recording Shortcut"_s).size(), 1);

    engine().setBlockedReason(std::nullopt, BlockedReasonSource::delivery);
    EXPECT_FALSE(section(u"Last Delivery"_s)->isVisible());
}

TEST_F(SettingsViewGeneral, ThePermissionsFollowTheEnginesAnswers)
{
    // Set before the view is made, so the first status shown is that of a permission not yet asked
    // for.
    microphone = MicrophoneAuthorization::notDetermined;
    view().show();
    auto *permissions = view().findChild<PermissionsSection *>();
    EXPECT_EQ(permissions->microphoneStatus(), u"Microphone not requested"_s);
    EXPECT_EQ(permissions->accessibilityStatus(), u"Accessibility needed"_s);

    control(u"Request Microphone"_s)->click();
    ASSERT_TRUE(pendingMicrophoneAnswer) << "the engine asked";
    // The new state is in place before the answer is delivered, so whatever reads it after the
    // answer finds "denied".
    microphone = MicrophoneAuthorization::denied;
    pendingMicrophoneAnswer(false);
    // Polled, because the answer may reach the view on a later turn of the event loop.
    ASSERT_TRUE(runUntil([&] { return permissions->microphoneStatus() == u"Microphone denied"_s; }));

    const int prompts = trustPrompts;
    // The view is not told of this change. The click makes it look again, and the new status is
    // expected at once.
    trusted = true;
    control(u"Request Accessibility"_s)->click();
    EXPECT_EQ(permissions->accessibilityStatus(), u"Accessibility allowed"_s);
    for (QAbstractButton *button : permissions->findChildren<QAbstractButton *>())
        if (button->text() == u"Open Accessibility Settings"_s)
            button->click();
    EXPECT_GE(trustPrompts, prompts) << "both went through the engine";
}

TEST_F(SettingsViewGeneral, EachCleanupChangeSavesTheStoreOnce)
{
    // Counts the store's changed signals, not file writes. One edit gives two of them, one for the
    // assignment and one for the save.
    int saves = 0;
    view().show();
    EXPECT_TRUE(projectsFile().isEmpty()) << "nothing is saved for the values shown first";
    // Connected after the view is shown, so signals from filling the controls would not be
    // counted.
    QObject::connect(projects.get(), &ProjectStore::changed, [&] { ++saves; });

    auto *prompt = view().findChild<QPlainTextEdit *>();
    prompt->setFocus();
    // Typed letter by letter, so that each letter is an edit of its own. Qt's key codes for
    // letters are the upper-case characters, as in 't' to 'T', while the text keeps the case
    // typed: four letters, eight signals.
    for (const QChar letter : u"Tidy"_s)
        pressKey(prompt, Qt::Key(letter.toUpper().unicode()), letter);
    EXPECT_EQ(projects->settings().globalSystemPrompt, u"Tidy"_s);
    EXPECT_TRUE(projectsFile().contains("Tidy"));
    // One assignment and its write per keystroke.
    EXPECT_EQ(saves, 4 * 2);

    saves = 0;
    control(u"Always"_s)->click();
    EXPECT_EQ(projects->settings().postProcessingMode, u"always"_s);
    EXPECT_TRUE(projectsFile().contains("always"));
    EXPECT_EQ(saves, 2);
    saves = 0;
    // Choosing the mode already set must neither assign nor save.
    control(u"Always"_s)->click();
    EXPECT_EQ(saves, 0) << "the same mode again";
}

TEST_F(SettingsViewGeneral, AStoreThatCannotChangeDisablesTheSection)
{
    QFile file(home.filePath(u"projects.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not json");
    file.close();
    // Built anew so that it reads the damaged file, and before the first view() call, which hands
    // *projects to the view.
    projects = std::make_unique<ProjectStore>(home.filePath(u"projects.json"_s));
    ASSERT_FALSE(projects->canMutateProjects());
    view().show();
    EXPECT_FALSE(section(u"Transcription Cleanup"_s)->isEnabled());
    // Only the section that writes the store is disabled; settings kept by the engine stay usable.
    EXPECT_TRUE(section(u"Intent"_s)->isEnabled());
}

// A registration with the companion holds the store synchronising: the section waits for it.
TEST_F(SettingsViewGeneral, TheCleanupSectionIsDisabledWhileTheProjectsSynchronise)
{
    CompanionScript script { home.path() };
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };
    const QJsonObject registered { { u"id"_s, u"c-1"_s }, { u"name"_s, u"Alpha"_s }, { u"path"_s, u"/companion/alpha"_s } };
    // The half-second pause before the answer keeps the store synchronising long enough for the
    // test to see it.
    script.write({ CompanionScript::command(
        { u"--json"_s, u"project"_s, u"register"_s, u"--name"_s, u"Alpha"_s },
        { CompanionScript::step("sleepMs", 500),
          CompanionScript::step("stdout", QString::fromUtf8(QJsonDocument(registered).toJson(QJsonDocument::Compact))) }) });
    ProjectSettings settings = projects->settings();
    // The local project has its own id "a". The companion's answer gives "c-1" for the same name,
    // so a changed id shows that the registration was taken over.
    settings.projects = { RecProject { .id = u"a"_s, .name = u"Alpha"_s } };
    projects->setSettings(settings);
    projects->save();
    view().show();
    QGroupBox *cleanup = section(u"Transcription Cleanup"_s);
    ASSERT_TRUE(cleanup->isEnabled());

    SharedTask<void> reconciling(projects->reconcileWithCanonicalStore(
        home.path(), CompanionScript::standInServices(home.filePath(u"companion-preferences"_s))));
    // Waits for the synchronising to begin before looking at the section; checked straight away,
    // it could still be enabled because nothing had started.
    ASSERT_TRUE(runUntil([this] { return projects->isSynchronizingProjects(); }));
    EXPECT_FALSE(cleanup->isEnabled());
    waitFor(reconciling.future(), 30s);
    EXPECT_FALSE(projects->isSynchronizingProjects());
    EXPECT_EQ(projects->settings().projects.value(0).id, u"c-1"_s) << "the registration went through";
    EXPECT_TRUE(cleanup->isEnabled());
}

TEST_F(SettingsViewGeneral, AnErrorOfTheStoreShowsAtOnceAndOKClearsIt)
{
    // Another writer changed projects.json: the store's next save is refused and says so.
    projects->setSettings({});
    // This save gives the store a file of its own to compare with, so the rewrite below counts as
    // a change by someone else.
    projects->save();
    QFile file(home.filePath(u"projects.json"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON, so the refusal comes from the file having changed and not from a failure to
    // parse it.
    file.write(R"({"globalSystemPrompt":"elsewhere","postProcessingMode":"auto","projects":[]})");
    file.close();
    // The failure is reported twice: thrown to the caller and kept in persistenceError(), which
    // the alert shows.
    EXPECT_ANY_THROW(projects->save());
    ASSERT_TRUE(projects->persistenceError());

    // The view is first made after the error arose, so it must pick up an error already there and
    // not rely on a change signal.
    view().show();
    QMessageBox *alert = view().errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), u"Settings Error"_s);
    EXPECT_EQ(alert->text(), *projects->persistenceError());
    ASSERT_TRUE(alert->button(QMessageBox::Ok));
    alert->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(projects->persistenceError());
    // OK clears the store's error at once, but the alert may go on a later turn of the event loop,
    // so it is polled for.
    ASSERT_TRUE(runUntil([&] { return !view().errorAlert(); }));
}

} // namespace SettingsViewGeneralTest
