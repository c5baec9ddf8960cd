// SPDX-License-Identifier: GPL-3.0-or-later
// The transcription settings on the real X display and accessibility bus: the local model section
// during a download and afterwards, and the hosted pickers, used by keyboard alone and read over
// AT-SPI as a screen reader reads them.
#include "../DeterministicViewFixture.h"

#include <tests/support/AccessibleTree.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ViewHostProcess.h>
#include <tests/support/views/SessionScenario.h>

#include <QJsonObject>

// Xlib's macros last, after every header they would break.
#include <tests/support/X11TestKeys.h>

#include <X11/keysym.h>

namespace TranscriptionSettingsIntegrationTest {
using namespace std::chrono_literals;

const QString kSettingsHost = QStringLiteral(QUORVANTIS_VIEW_HOST);

using TranscriptionSettingsIntegration = DeterministicViewFixture;

void tab(X11TestKeys &hands, AccessibleTree &tree, qint32 pid, const QString &name)
{
    SCOPED_TRACE(name.toStdString());
    hands.tap(XK_Tab);
    waitFor(tree.nextFocus(pid, name, 5s), 10s);
}

TEST_F(TranscriptionSettingsIntegration, ADownloadIsFollowedAndTheSectionUsedByKeyboard)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsHost, { .view = QStringLiteral("local-model-setup"),
                                          .scenario = QStringLiteral("local-model-downloading"),
                                          .size = { 640, 720 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode during = waitFor(tree.application(host.pid(), 10s), 15s);
    const AccessibleNode *bar = during.find(QStringLiteral("progress bar"), QStringLiteral("Model download progress"));
    ASSERT_NE(bar, nullptr) << during.outline();
    // Held at half of the small Fast model: the bar counts its bytes.
    const std::optional<QJsonObject> held = host.state();
    ASSERT_TRUE(held);
    const qint64 received = (*held)[QStringLiteral("modelInstall")][QStringLiteral("received")].toInteger();
    EXPECT_GT(received, 0);
    EXPECT_EQ(bar->value.toDouble(), double(received)) << bar->value.toStdString();

    // While it runs, the row buttons and "Advanced" are out of the way: the window came up on the
    // cancel button, and Tab goes on to the links and round to it.
    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    for (const char *name : { "Model source", "MIT license", "Cancel download", "Model source", "MIT license" })
        tab(hands, tree, host.pid(), QString::fromUtf8(name));

    // The download goes on to the end; the Fast row becomes "Selected" and "Advanced" opens with Space.
    ASSERT_TRUE(host.release());
    ASSERT_TRUE(runUntil([&] {
        const std::optional<QJsonObject> state = host.state();
        return state && (*state)[QStringLiteral("modelInstall")][QStringLiteral("state")].toString() == QLatin1String("installed");
    }, 20s));
    // One reading of the tree at a time, until the installed model's check has answered.
    QFuture<AccessibleNode> reading = tree.application(host.pid(), 5s);
    std::string lastOutline;
    ASSERT_TRUE(runUntil([&] {
        if (!reading.isFinished())
            return false;
        const AccessibleNode after = waitFor(reading);
        if (after.findShowing(QStringLiteral("Selected")) && !after.findShowing(QStringLiteral("Model download progress")))
            return true;
        lastOutline = after.outline();
        reading = tree.application(host.pid(), 5s);
        return false;
    }, 20s)) << lastOutline;
    tab(hands, tree, host.pid(), QStringLiteral("Advanced"));
    hands.tap(XK_space);
    tab(hands, tree, host.pid(), QStringLiteral("Choose custom model\u2026"));
    tab(hands, tree, host.pid(), QStringLiteral("Choose custom runtime\u2026"));
}

TEST_F(TranscriptionSettingsIntegration, TheHostedPickersOpenAndChooseByKeyboard)
{
    AccessibleTree tree;
    ViewHostProcess host(kSettingsHost, { .view = QStringLiteral("hosted-transcription-settings"),
                                          .scenario = QStringLiteral("hosted-loaded"),
                                          .size = { 640, 400 } });
    ASSERT_TRUE(host.isReady());
    const AccessibleNode application = waitFor(tree.application(host.pid(), 10s), 15s);
    ASSERT_NE(application.find(QStringLiteral("combo box"), QStringLiteral("Transcription provider")), nullptr)
        << application.outline();
    ASSERT_NE(application.find(QStringLiteral("combo box"), QStringLiteral("Transcription model")), nullptr);

    X11TestKeys hands;
    ASSERT_TRUE(hands.isOpen());
    // The window came up on the provider picker; Tab and Shift+Tab come back to it.
    tab(hands, tree, host.pid(), QStringLiteral("Transcription model"));
    hands.press(XK_Shift_L);
    hands.tap(XK_Tab);
    hands.release(XK_Shift_L);
    waitFor(tree.nextFocus(host.pid(), QStringLiteral("Transcription provider"), 5s), 10s);
    // The list opens on "Recommended"; two below, past "Quick Stream", is "Batch Files".
    hands.choosePickerEntry(2);
    ASSERT_TRUE(host.waitForPreference(QStringLiteral("hostedProvider"), QStringLiteral("batch"), 10s));
}
}
