// SPDX-License-Identifier: GPL-3.0-or-later
// The library's settings window shown by a host process on the X display of scripts/ci-services,
// read over AT-SPI as a screen reader reads it.
#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>

#include <gtest/gtest.h>

namespace LibrarySettingsWindowIntegrationTest {
using namespace std::chrono_literals;

TEST(LibrarySettingsWindowIntegration, ItsTabsAndControlsAreFoundByName)
{
    AccessibleTree tree;
    ViewHostProcess host(QStringLiteral(QUORVANTIS_LIBRARY_SETTINGS_WINDOW), { .deadline = 15s });
    ASSERT_TRUE(host.isReady());

    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    ASSERT_EQ(application.children.size(), 1) << application.outline();
    const AccessibleNode &window = application.children.front();
    EXPECT_EQ(window.name, QStringLiteral("Tavro Quorvantis Settings"));
    for (const char *name : { "General", "Voice Shortcuts" })
        EXPECT_NE(window.find(QStringLiteral("page tab"), QString::fromLatin1(name)), nullptr)
            << "no tab named " << name << " in\n" << window.outline();
    for (const char *name : { "Test Connection", "Connect Saved Key", "Reset to F5", "Request Microphone",
                              "Request Accessibility", "Open Accessibility Settings" })
        EXPECT_NE(window.find(QStringLiteral("push button"), QString::fromLatin1(name)), nullptr)
            << "no push button named " << name << " in\n" << window.outline();
    for (const char *name : { "API URL", "Instructions for post-transcription cleanup and formatting." })
        EXPECT_NE(window.find(QStringLiteral("text"), QString::fromLatin1(name)), nullptr)
            << "no text field named " << name << " in\n" << window.outline();
    // The keys are typed unseen.
    EXPECT_NE(window.find(QStringLiteral("password text"), QStringLiteral("API key")), nullptr) << window.outline();
    EXPECT_NE(window.find(QStringLiteral("check box"), QStringLiteral("Detect questions and edit commands")), nullptr)
        << window.outline();
}

}
