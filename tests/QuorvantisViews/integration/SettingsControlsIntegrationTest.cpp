// SPDX-License-Identifier: GPL-3.0-or-later
// The settings controls on the real X display and accessibility bus: the view host's switches and
// auto-submit rows used by keyboard alone and read over AT-SPI, the switches that act on more than
// a preference toggled as a screen reader toggles them, and a rule added through the view matching
// the window of the application it names.
#include "../DeterministicViewFixture.h"

#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisViews/settings/AutoSubmitRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/SettingsPicker.h>

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestWindow.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/SessionScenario.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPushButton>

#include <functional>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace SettingsControlsIntegrationTest {
using namespace std::chrono_literals;

const QString kSettingsHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using SettingsControlsIntegration = DeterministicViewFixture;

TEST_F(SettingsControlsIntegration, SwitchesAndRulesAreUsedByKeyboardAlone)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsHost, { .view = QStringLiteral("settings-controls"),
                                          .scenario = QStringLiteral("auto-submit"),
                                          .size = { 640, 820 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *sound = application.find(QStringLiteral("check box"), QStringLiteral("Play completion sound"));
    ASSERT_NE(sound, nullptr) << application.outline();
    EXPECT_FALSE(sound->has(QStringLiteral("checked")));

    // The window came up on the first switch; Tab goes through the switches, each row's picker and
    // remove button, then the add button.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    const struct {
        const char *name;
        const char *role;
    } stops[] = {
        { "Auto-paste", "check box" },
        { "Play completion sound", "check box" },
        { "Auto-submit in Chat", "combo box" },
        { "Remove auto-submit for Chat", "push button" },
        { "Auto-submit in net.example.Retired", "combo box" },
        { "Remove auto-submit for net.example.Retired", "push button" },
        { "Auto-submit in Terminal", "combo box" },
        { "Remove auto-submit for Terminal", "push button" },
        { "Add application\u2026", "push button" },
    };
    for (const auto &stop : stops) {
        SCOPED_TRACE(stop.name);
        hands.tap(XK_Tab);
        const AccessibleNode focused = waitFor(tree.nextFocus(host.pid(), QString::fromUtf8(stop.name), 5s), 10s);
        EXPECT_EQ(focused.role, QString::fromLatin1(stop.role));
    }

    // Back to the sound switch: Space turns it on, as the bus and the host's preferences both read.
    for (int step = 0; step < 7; ++step) {
        hands.press(XK_Shift_L);
        hands.tap(XK_Tab);
        hands.release(XK_Shift_L);
    }
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Play completion sound"), 5s), 10s);
    hands.tap(XK_space);
    ASSERT_TRUE(host.waitForPreference(QStringLiteral("completionSound"), true, std::chrono::seconds(5)));
    const AccessibleNode after = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *turnedOn = after.find(QStringLiteral("check box"), QStringLiteral("Play completion sound"));
    ASSERT_NE(turnedOn, nullptr);
    EXPECT_TRUE(turnedOn->has(QStringLiteral("checked"))) << after.outline();
}

// The check box of `pid` named `name` as the bus reads it once `holds` is true of it; the last one
// read when that does not come within five seconds.
AccessibleNode checkBoxOnceIt(
    AccessibleTree &tree, qint32 pid, const QString &name, const std::function<bool(const AccessibleNode &)> &holds)
{
    AccessibleNode last;
    runUntil(
        [&] {
            const AccessibleNode application = waitFor(tree.application(pid, 5s), 10s);
            const AccessibleNode *found = application.find(QStringLiteral("check box"), name);
            last = found ? *found : AccessibleNode {};
            return found && holds(*found);
        },
        5s);
    return last;
}

// Orca operates a check box through its first action, which Qt carries out without a click: each
// of these switches acts on it and shows the outcome.
TEST_F(SettingsControlsIntegration, AScreenReadersToggleActsOnEverySwitch)
{
    const TemporaryHome config;
    AccessibleTree tree;
    std::optional<ViewHostProcess> started;
    {
        const ScopedEnvironmentVariable configHome("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        started.emplace(kSettingsHost,
            ViewHostOptions { .view = QStringLiteral("settings-switches"),
                .scenario = QStringLiteral("hosted-loaded"),
                .size = { 1100, 720 } });
    }
    ViewHostProcess &host = *started;
    ASSERT_TRUE(host.isReady());
    const auto enabled = [](const AccessibleNode &node) { return node.has(QStringLiteral("enabled")); };
    const auto checked = [](const AccessibleNode &node) { return node.has(QStringLiteral("checked")); };
    const auto unchecked = [](const AccessibleNode &node) { return !node.has(QStringLiteral("checked")); };
    const QString launch = QStringLiteral("Launch at login");
    const QString saveAudio = QStringLiteral("Save audio for playback across devices");
    const QString automatic = QStringLiteral("Check automatically");
    const QDir autostart(config.filePath(QStringLiteral("autostart")));
    const auto entries = [&] { return autostart.entryList({ QStringLiteral("*.desktop") }, QDir::Files); };

    // Usable once the row has read the status.
    ASSERT_TRUE(enabled(checkBoxOnceIt(tree, host.pid(), launch, enabled)));
    waitFor(tree.activate(host.pid(), QStringLiteral("check box"), launch, 5s), 10s);
    ASSERT_TRUE(runUntil([&] { return entries().size() == 1; })) << "the toggle wrote no autostart entry";
    EXPECT_TRUE(checked(checkBoxOnceIt(tree, host.pid(), launch, checked)));

    waitFor(tree.activate(host.pid(), QStringLiteral("check box"), saveAudio, 5s), 10s);
    EXPECT_TRUE(host.waitForPreference(QStringLiteral("saveAudioAcrossDevices"), true, 5s));
    EXPECT_TRUE(checked(checkBoxOnceIt(tree, host.pid(), saveAudio, checked)));

    waitFor(tree.activate(host.pid(), QStringLiteral("check box"), automatic, 5s), 10s);
    EXPECT_TRUE(runUntil([&] {
        const std::optional<QJsonObject> state = host.state();
        return state && (*state)[QStringLiteral("automaticallyChecks")].toBool();
    })) << "the toggle did not turn the automatic checks on";
    EXPECT_TRUE(checked(checkBoxOnceIt(tree, host.pid(), automatic, checked)));

    // And off again: the entry goes, the preference is written back.
    waitFor(tree.activate(host.pid(), QStringLiteral("check box"), launch, 5s), 10s);
    EXPECT_TRUE(runUntil([&] { return entries().isEmpty(); })) << "the toggle left the autostart entry";
    EXPECT_TRUE(unchecked(checkBoxOnceIt(tree, host.pid(), launch, unchecked)));
    waitFor(tree.activate(host.pid(), QStringLiteral("check box"), saveAudio, 5s), 10s);
    EXPECT_TRUE(host.waitForPreference(QStringLiteral("saveAudioAcrossDevices"), false, 5s));
}

TEST_F(SettingsControlsIntegration, ARuleAddedThroughTheViewMatchesTheApplicationsWindow)
{
    TemporaryHome data;
    const QString applications = QDir(data.path()).filePath(QStringLiteral("applications"));
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString entryPath = QDir(applications).filePath(QStringLiteral("org.example.Editor.desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Example Editor\nExec=example-editor\n"
                "StartupWMClass=ExampleEditor\n");
    entry.close();

    SessionScenario scenario(QStringLiteral("ready"));
    DesktopEntryApplications installed({ applications });
    ViewContext context = scenario.viewContext(desktop);
    context.installedApplications = &installed;
    AutoSubmitSettingsView view(scenario.session(), context);
    ProductPreferences preferences = scenario.session().preferences();
    preferences.autoPaste = true;
    waitForTask(scenario.session().applyPreferences(preferences));
    scenario.applicationChooser().answer = entryPath;
    view.addApplication();
    // The chooser is asked on a later turn, and its answer shown on the next.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    ASSERT_EQ(view.rows().size(), 1);
    QComboBox &picker = view.rows().front()->picker();
    EXPECT_EQ(picker.accessibleName(), QStringLiteral("Auto-submit in Example Editor"));
    view.binding(QStringLiteral("org.example.Editor")).set(ProductSubmitKey::enter);
    ASSERT_EQ(scenario.session().preferences().autoSubmitRules.value(QStringLiteral("org.example.Editor")),
              ProductSubmitKey::enter);

    const std::unique_ptr<X11ApplicationWorkspace> workspace = X11ApplicationWorkspace::create({ applications });
    ASSERT_NE(workspace, nullptr) << "integration tests need an X display";
    TestWindow window({ QStringLiteral("--class"), QStringLiteral("example-editor"), QStringLiteral("ExampleEditor") });
    ASSERT_TRUE(window.isReady());
    window.activate();
    std::optional<RunningApplication> front;
    ASSERT_TRUE(runUntil([&] {
        front = workspace->frontmostApplication();
        return front && front->pid == window.pid();
    }));
    EXPECT_EQ(front->bundleIdentifier, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(AutoSubmitSettings::key(front->bundleIdentifier, scenario.session().preferences()), ProductSubmitKey::enter);
}
}
