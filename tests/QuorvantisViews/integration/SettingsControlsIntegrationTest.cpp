// SPDX-License-Identifier: GPL-3.0-or-later
// The settings controls on the real X display and accessibility bus: the view host's switches and
// auto-submit rows used by keyboard alone and read over AT-SPI, and a rule added through the view
// matching the window of the application it names.
#include "../DeterministicViewFixture.h"

#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>
#include <QuorvantisPlatform/linux/X11ApplicationWorkspace.h>
#include <QuorvantisProduct/model/AutoSubmitSettings.h>
#include <QuorvantisViews/settings/AutoSubmitRow.h>
#include <QuorvantisViews/settings/AutoSubmitSettingsView.h>
#include <QuorvantisViews/settings/SettingsPicker.h>

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/TestWindow.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/SessionScenario.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QPushButton>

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
    scenario.session().applyPreferences(preferences);
    scenario.applicationChooser().answer = entryPath;
    view.addApplication();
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
