// SPDX-License-Identifier: GPL-3.0-or-later
// The Accessibility and launch-at-login rows over their models with fake operations.
#include <QuorvantisViews/settings/AccessibilitySetupRow.h>
#include <QuorvantisViews/settings/LaunchAtLoginSetupRow.h>
#include <QuorvantisViews/settings/SettingsSwitch.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/views/AccessibilityAudit.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include <stdexcept>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace SetupRowsTest {
using LoginStatus = LaunchAtLoginSetup::Status;
using Controls = LaunchAtLoginSetupRow::Controls;

// Lets the queued activation steps and the rows' refreshes they ask for run.
void settle()
{
    // Rows show a model's change in a later refresh, so tests call this between changing something
    // and reading a label or switch.
    deliverPostedEvents();
}

using SetupRows = DeterministicViewFixture;

// XDG_CONFIG_HOME set for one test.
class ScopedConfigHome {
public:
    // The old value is read in the initialiser, before the body overwrites the variable.
    explicit ScopedConfigHome(const QString &path)
        : m_previous(qgetenv("XDG_CONFIG_HOME"))
    {
        // The environment belongs to the whole process, so the tests create this object before
        // they ask for the system's launch-at-login model. encodeName turns the path into the
        // bytes the file system uses.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(path));
    }
    // A variable that was unset comes back as an empty one, which the XDG base directory rules
    // treat the same way.
    ~ScopedConfigHome() { qputenv("XDG_CONFIG_HOME", m_previous); }
    // A copy would restore the variable a second time, at whatever moment it was destroyed, so
    // copying is ruled out.
    ScopedConfigHome(const ScopedConfigHome &) = delete;
    ScopedConfigHome &operator=(const ScopedConfigHome &) = delete;

private:
    QByteArray m_previous;
};

// The application became active, as the desktop tells it.
void activateApplication()
{
    // Emitting the application's own signal stands in for a real change of focus between windows.
    // It is for the model made by system(), to which the tests hand no fake notifications.
    Q_EMIT qobject_cast<QGuiApplication *>(QCoreApplication::instance())->applicationStateChanged(Qt::ApplicationActive);
    settle();
}
}

using namespace SetupRowsTest;

TEST(SetupRowRules, TheLaunchAtLoginControlsFollowTheStatus)
{
    // By position, the expected flags follow four rules. The first is true for enabled alone. The
    // second is true for disabled, enabled and not found, unless an update runs. The third is true
    // for requires approval, unavailable or any error. The fourth is false while an update runs.
    // So enabled while updating gives true, false, false, false.
    const struct {
        const char *name;
        LoginStatus status;
        bool isUpdating;
        bool hasError;
        Controls controls;
    } cases[] = {
        { "unchecked", LoginStatus::unchecked, false, false, { false, false, false, true } },
        { "disabled", LoginStatus::disabled, false, false, { false, true, false, true } },
        { "enabled", LoginStatus::enabled, false, false, { true, true, false, true } },
        { "requires approval", LoginStatus::requiresApproval, false, false, { false, false, true, true } },
        { "not found", LoginStatus::notFound, false, false, { false, true, false, true } },
        { "unavailable", LoginStatus::unavailable, false, false, { false, false, true, true } },
        { "updating while enabled", LoginStatus::enabled, true, false, { true, false, false, false } },
        { "updating while awaiting approval", LoginStatus::requiresApproval, true, false, { false, false, true, false } },
        { "error while unchecked", LoginStatus::unchecked, false, true, { false, false, true, true } },
        { "error while disabled", LoginStatus::disabled, false, true, { false, true, true, true } },
        { "error while enabled", LoginStatus::enabled, false, true, { true, true, true, true } },
        { "error while not found", LoginStatus::notFound, false, true, { false, true, true, true } },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        // The rule is a static function of three values, so the table needs neither a row nor a
        // model.
        EXPECT_EQ(LaunchAtLoginSetupRow::controls(row.status, row.isUpdating, row.hasError), row.controls);
    }
}

TEST(SetupRowRules, TheAccessibilityStatusWordIsOrangeUnlessEnabled)
{
    using Word = AccessibilitySetupRow::StatusWord;
    // Word and colour are compared as one value, so a right text in the wrong colour fails too.
    EXPECT_EQ(AccessibilitySetupRow::statusWord(AccessibilitySetup::Status::unchecked),
        (Word { u"Not checked"_s, SemanticColor::orange }));
    EXPECT_EQ(AccessibilitySetupRow::statusWord(AccessibilitySetup::Status::enabled),
        (Word { u"Enabled"_s, SemanticColor::secondary }));
    EXPECT_EQ(AccessibilitySetupRow::statusWord(AccessibilitySetup::Status::notEnabled),
        (Word { u"Not enabled"_s, SemanticColor::orange }));
}

TEST_F(SetupRows, TheAccessibilityRowProbesWhileShownAndShowsAFailedTurnOn)
{
    // The model's probe captures both variables by reference. The test can thus change the answer
    // midway and count how often it was asked.
    bool trusted = false;
    int probes = 0;
    const auto notifications = std::make_shared<FakeActivationNotifications>();
    // The first operation is the probe. The second is the attempt to turn the support on, which
    // reports failure here each time.
    AccessibilitySetup setup(
        [&] {
            ++probes;
            return trusted;
        },
        [] { return false; }, notifications);
    AccessibilitySetupRow row(setup);
    EXPECT_EQ(row.statusLabel().text(), u"Not checked"_s) << "a model never probed";
    // Building the row reads the model's present status and does not probe.
    EXPECT_EQ(probes, 0);

    row.show();
    settle();
    // Showing the row makes the first probe and starts the watch for activation.
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(setup.isObservingActivation());
    EXPECT_EQ(row.statusLabel().text(), u"Not enabled"_s);
    EXPECT_EQ(row.turnOnButton().accessibleName(), u"Turn on the desktop’s accessibility support"_s);

    row.turnOnButton().click();
    settle();
    EXPECT_TRUE(row.errorLabel().isVisible());
    // The row repeats the model's own message, so the test does not fix its wording.
    EXPECT_EQ(row.errorLabel().text(), *setup.settingsError());
    EXPECT_EQ(row.statusLabel().text(), u"Not enabled"_s) << "a failed turn-on keeps the status";

    // The permission is granted outside the application. The row finds out when the next
    // activation makes the model probe again.
    trusted = true;
    notifications->activate();
    settle();
    EXPECT_EQ(row.statusLabel().text(), u"Enabled"_s);
    EXPECT_EQ(row.explanationLabel().text(), u"Quorvantis has permission to paste into your selected app."_s);
    EXPECT_TRUE(row.errorLabel().isVisible()) << "a probe leaves the error line";

    row.hide();
    // Hiding ends the watch at once, before any event is delivered.
    EXPECT_FALSE(setup.isObservingActivation());
    notifications->activate();
    settle();
    // One probe came from showing the row and one from the first activation. The failed turn-on
    // made none, and neither did the activation after hiding.
    EXPECT_EQ(probes, 2);
}

TEST_F(SetupRows, TheLaunchAtLoginSwitchRegistersAndAFailureShowsTheWayToTheDesktop)
{
    // This variable plays the desktop's record. The model reads it through the first operation,
    // and a successful registration changes it.
    LoginStatus status = LoginStatus::disabled;
    bool throws = false;
    int registers = 0;
    int opens = 0;
    const auto notifications = std::make_shared<FakeActivationNotifications>();
    LaunchAtLoginSetup setup(
        [&] { return status; },
        [&]() -> QCoro::Task<void> {
            // Counting comes before the throw, so a refused attempt is counted too and the wait
            // below can end on it.
            ++registers;
            if (throws)
                throw std::runtime_error("refused");
            // Reached only when nothing was thrown, so a refusal leaves the desktop's record at
            // disabled.
            status = LoginStatus::enabled;
            co_return;
        },
        []() -> QCoro::Task<void> { co_return; }, [&] { ++opens; }, notifications);
    LaunchAtLoginSetupRow row(setup);
    row.show();
    settle();
    EXPECT_EQ(row.settingsSwitch().accessibleName(), u"Launch at login"_s);
    EXPECT_TRUE(row.settingsSwitch().isEnabled());
    // With status disabled and no error, the way to the desktop's settings is not offered.
    EXPECT_FALSE(row.openButton().isVisible());

    throws = true;
    row.settingsSwitch().click();
    // The count alone is not enough, because it rises before the update has finished. The row is
    // read once the model is idle again.
    ASSERT_TRUE(runUntil([&] { return registers == 1 && !setup.isUpdating(); }));
    settle();
    EXPECT_FALSE(row.settingsSwitch().isChecked()) << "a refused change turns the switch back";
    EXPECT_TRUE(row.errorLabel().isVisible());
    EXPECT_EQ(row.errorLabel().text(),
        u"Couldn’t update Launch at login. Check your desktop’s startup applications and try again."_s);
    // The error brings up the button although the status is still disabled, as in the table's
    // "error while disabled" case.
    EXPECT_TRUE(row.openButton().isVisible());
    EXPECT_EQ(row.openButton().accessibleName(), u"Open startup applications settings"_s);
    row.openButton().click();
    EXPECT_EQ(opens, 1);

    throws = false;
    row.settingsSwitch().click();
    // The second attempt makes the count 2, so this wait cannot be met by the first one.
    ASSERT_TRUE(runUntil([&] { return registers == 2 && !setup.isUpdating(); }));
    settle();
    EXPECT_TRUE(row.settingsSwitch().isChecked());
    // A success clears the earlier error, and the button goes with it.
    EXPECT_FALSE(row.errorLabel().isVisible());
    EXPECT_FALSE(row.openButton().isVisible());
}

// A screen reader's toggle sends no click; the row acts on it all the same, and never on showing a
// status the desktop changed.
TEST_F(SetupRows, TheLaunchAtLoginSwitchActsOnAScreenReadersToggleAndNotOnARefresh)
{
    LoginStatus status = LoginStatus::disabled;
    // Separate counters for the two directions show both that a toggle reached the right operation
    // and that a refresh reached neither.
    int registers = 0;
    int unregisters = 0;
    const auto notifications = std::make_shared<FakeActivationNotifications>();
    LaunchAtLoginSetup setup([&] { return status; },
        [&]() -> QCoro::Task<void> {
            ++registers;
            status = LoginStatus::enabled;
            co_return;
        },
        [&]() -> QCoro::Task<void> {
            ++unregisters;
            status = LoginStatus::disabled;
            co_return;
        },
        [] {}, notifications);
    LaunchAtLoginSetupRow row(setup);
    row.show();
    settle();

    // The toggle goes through the accessibility interface, so a row that listened only for clicks
    // would miss it and the wait below would fail.
    ASSERT_TRUE(toggleAsScreenReader(row.settingsSwitch()));
    ASSERT_TRUE(runUntil([&] { return registers == 1 && !setup.isUpdating(); }));
    settle();
    EXPECT_TRUE(row.settingsSwitch().isChecked());

    // Turned off in the desktop's startup applications, then on again.
    for (const LoginStatus elsewhere : { LoginStatus::disabled, LoginStatus::enabled }) {
        // The record changes without either operation, and the activation makes the model read it
        // again.
        status = elsewhere;
        notifications->activate();
        settle();
        EXPECT_EQ(row.settingsSwitch().isChecked(), elsewhere == LoginStatus::enabled);
    }
    // The refreshes moved the switch off and on again. If the row took those moves for the user's,
    // the counts would now be 2 and 1.
    EXPECT_EQ(registers, 1);
    EXPECT_EQ(unregisters, 0);

    // The loop ended on enabled, so this toggle has to unregister.
    ASSERT_TRUE(toggleAsScreenReader(row.settingsSwitch()));
    ASSERT_TRUE(runUntil([&] { return unregisters == 1 && !setup.isUpdating(); }));
    settle();
    EXPECT_FALSE(row.settingsSwitch().isChecked());
    EXPECT_EQ(registers, 1);
}

TEST_F(SetupRows, ThePreviewSwitchFlipsWithoutTheButton)
{
    // The row works on the model by reference, so the model is declared first and outlives it.
    const auto preview = LaunchAtLoginSetup::preview();
    LaunchAtLoginSetupRow row(*preview);
    row.show();
    settle();
    // The first click turns the preview on and the second turns it off, and each must finish
    // without an error.
    for (const bool wanted : { true, false }) {
        row.settingsSwitch().click();
        ASSERT_TRUE(runUntil([&] { return preview->isEnabled() == wanted && !preview->isUpdating(); }));
        settle();
        EXPECT_EQ(row.settingsSwitch().isChecked(), wanted);
        EXPECT_FALSE(row.openButton().isVisible());
        EXPECT_FALSE(row.errorLabel().isVisible());
    }
}

TEST_F(SetupRows, TheSystemSwitchWritesThisCopysAutostartEntry)
{
    const TemporaryHome home;
    // Declared after the folder, so the variable is restored before the folder object is
    // destroyed.
    const ScopedConfigHome configHome(home.path());
    const auto setup = LaunchAtLoginSetup::system();
    LaunchAtLoginSetupRow row(*setup);
    row.show();
    settle();
    // The fresh configuration folder holds no autostart entry, and the model reads that as
    // disabled.
    ASSERT_EQ(setup->status(), LoginStatus::disabled);

    row.settingsSwitch().click();
    // The wait ends on any status other than disabled, so a wrong one is reported by the
    // comparison below and not as a timeout.
    ASSERT_TRUE(runUntil([&] { return !setup->isUpdating() && setup->status() != LoginStatus::disabled; }));
    settle();
    EXPECT_EQ(setup->status(), LoginStatus::enabled);
    EXPECT_TRUE(row.settingsSwitch().isChecked());
    const QDir autostart(home.filePath(u"autostart"_s));
    const QStringList entries = autostart.entryList({ u"*.desktop"_s }, QDir::Files);
    // A fatal check, because the next step takes the first entry of the list.
    ASSERT_EQ(entries.size(), 1);

    // Switched off by the desktop's own settings while the application was in the background.
    QFile entry(autostart.filePath(entries.front()));
    // Appending leaves the written entry as it was and adds one line at its end, so the file is
    // still there but marked as off.
    ASSERT_TRUE(entry.open(QIODevice::Append));
    entry.write("X-GNOME-Autostart-enabled=false\n");
    // Closing flushes the buffered line to disk before the activation makes the model read the
    // file.
    entry.close();
    activateApplication();
    // The entry's existence is not enough for enabled, since the key in it counts as well.
    EXPECT_EQ(setup->status(), LoginStatus::disabled);
    EXPECT_FALSE(row.settingsSwitch().isChecked());

    row.settingsSwitch().click();
    // Turning on again has to get past the line that switched the entry off, not merely find a
    // file in place.
    ASSERT_TRUE(runUntil([&] { return !setup->isUpdating() && setup->status() == LoginStatus::enabled; }));
    settle();
    EXPECT_TRUE(row.settingsSwitch().isChecked());
    row.settingsSwitch().click();
    ASSERT_TRUE(runUntil([&] { return !setup->isUpdating() && setup->status() == LoginStatus::disabled; }));
    // Turning off removes the entry altogether, where the desktop's way above left a file behind.
    EXPECT_FALSE(QFile::exists(entry.fileName()));
    EXPECT_EQ(setup->errorMessage(), std::nullopt);
}

TEST_F(SetupRows, AConfigurationHomeThatIsAFileIsUnavailable)
{
    const TemporaryHome home;
    // A plain file stands where the configuration folder should be, so no autostart folder can
    // exist beneath it.
    const QString file = home.filePath(u"config"_s);
    QFile config(file);
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.close();
    const ScopedConfigHome configHome(file);
    const auto setup = LaunchAtLoginSetup::system();
    LaunchAtLoginSetupRow row(*setup);
    row.show();
    settle();
    EXPECT_EQ(setup->status(), LoginStatus::unavailable);
    EXPECT_EQ(row.explanationLabel().text(), u"Launch at login is unavailable for this copy of Quorvantis."_s);
    EXPECT_FALSE(row.settingsSwitch().isEnabled());
    // An unavailable status offers the desktop's settings even without an error, as the table of
    // controls above has it.
    EXPECT_TRUE(row.openButton().isVisible());
}

TEST_F(SetupRows, AReadOnlyAutostartFolderShowsTheErrorLine)
{
    // The superuser could write into the read-only folder, and no error would arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    const TemporaryHome home;
    const QString autostart = home.filePath(u"autostart"_s);
    // The folder is made first and then closed to writing, so what fails is adding an entry to it
    // and not creating the folder.
    ASSERT_TRUE(QDir().mkpath(autostart));
    ASSERT_TRUE(QFile::setPermissions(autostart, QFile::ReadOwner | QFile::ExeOwner));
    const ScopedConfigHome configHome(home.path());
    const auto setup = LaunchAtLoginSetup::system();
    LaunchAtLoginSetupRow row(*setup);
    row.show();
    settle();
    row.settingsSwitch().click();
    // The save fails after the click has returned, so the test waits for both the message and the
    // end of the update.
    ASSERT_TRUE(runUntil([&] { return setup->errorMessage().has_value() && !setup->isUpdating(); }));
    settle();
    EXPECT_TRUE(row.errorLabel().isVisible());
    EXPECT_FALSE(row.settingsSwitch().isChecked());
    QFile::setPermissions(autostart, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}
