// SPDX-License-Identifier: GPL-3.0-or-later
// The Accessibility and launch-at-login rows drawn for a person to look at in
// <build>/ui-checks/settings, in each status and with their error lines; the rows that ask the
// person to act against references.
#include "../DeterministicViewFixture.h"
#include "CapturedSettingsGroup.h"

#include <QuorvantisViews/settings/AccessibilitySetupRow.h>
#include <QuorvantisViews/settings/LaunchAtLoginSetupRow.h>

#include <tests/support/FakeActivationNotifications.h>
#include <tests/support/EventLoop.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <stdexcept>

namespace SetupRowsCaptureTest {
using LoginStatus = LaunchAtLoginSetup::Status;

// Compares the capture of `state` with its references when it is the state kept as `referenced`.
void expectReferenceOf(const ViewCapture &capture, const char *state, const char *referenced)
{
    // Called for every row, so that the loops need no condition of their own; for rows other than
    // the referenced one it does nothing. The text is compared, not the pointers.
    if (QLatin1String(state) != QLatin1String(referenced))
        return;
    // For "accessibility-not-enabled" the light reference is
    // "settings/accessibility-not-enabled-light".
    const QString name = QStringLiteral("settings/") + QLatin1String(referenced);
    expectMatchesReference(capture.light(), name + QStringLiteral("-light"));
    expectMatchesReference(capture.dark(), name + QStringLiteral("-dark"));
}

// Draws the two setup rows over real setup objects whose system calls are replaced by small
// callables. Each table row builds its own setup, brings it to the wanted status, places a new
// settings row over it in a group and captures that. The scenario supplies only the view context,
// and the notifications object is shared by all setups of a test.
class SetupRowsCapture : public DeterministicViewFixture {
protected:
    ViewCapture capture { QStringLiteral("settings") };
    SessionScenario scenario { QStringLiteral("ready") };
    std::shared_ptr<FakeActivationNotifications> notifications = std::make_shared<FakeActivationNotifications>();
};

TEST_F(SetupRowsCapture, TheAccessibilityRow)
{
    const struct {
        const char *state;
        bool trusted;
        bool failedTurnOn;
    } cases[] = {
        { "accessibility-enabled", true, false },
        { "accessibility-not-enabled", false, false },
        { "accessibility-error", false, true },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.state);
        // The first callable reports this row's trust value. It holds a reference to the table
        // entry, which is valid because the setup lives no longer than the loop pass.
        AccessibilitySetup setup([&] { return row.trusted; }, [] { return false; }, notifications);
        // Reads the status before the view is built, so the row is drawn from the reported value
        // rather than the initial one.
        setup.refresh();
        // The second callable answers false, so this attempt fails and gives the row its error
        // line.
        if (row.failedTurnOn)
            setup.openSettings();
        const ViewContext context = scenario.viewContext(desktop);
        CapturedSettingsGroup group(QStringLiteral("Recording"), new AccessibilitySetupRow(setup), context);
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(row.state)));
        expectReferenceOf(capture, row.state, "accessibility-not-enabled");
    }
}

TEST_F(SetupRowsCapture, TheLaunchAtLoginRow)
{
    const struct {
        const char *state;
        LoginStatus status;
        bool failedUpdate;
    } cases[] = {
        { "launch-at-login-unchecked", LoginStatus::unchecked, false },
        { "launch-at-login-disabled", LoginStatus::disabled, false },
        { "launch-at-login-enabled", LoginStatus::enabled, false },
        { "launch-at-login-requires-approval", LoginStatus::requiresApproval, false },
        { "launch-at-login-not-found", LoginStatus::notFound, false },
        { "launch-at-login-unavailable", LoginStatus::unavailable, false },
        { "launch-at-login-error", LoginStatus::disabled, true },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.state);
        // The co_return is never reached, yet it makes the lambda a coroutine. The exception is
        // therefore carried by the task to whoever awaits it; without it, the throw would leave
        // the call itself.
        const auto refused = []() -> QCoro::Task<void> {
            throw std::runtime_error("refused");
            co_return;
        };
        // Both update operations get the refusing task, though just the error row sets one going.
        // The status callable keeps answering with the table's value, so that row shows a disabled
        // status together with an error.
        LaunchAtLoginSetup setup([&] { return row.status; }, refused, refused, [] {}, notifications);
        // Waits until the refused update has run to its end, so the error is recorded before the
        // row is drawn. The other rows merely read their status.
        if (row.failedUpdate)
            waitForTask(setup.setEnabled(true));
        else
            setup.refresh();
        const ViewContext context = scenario.viewContext(desktop);
        CapturedSettingsGroup group(QStringLiteral("App"), new LaunchAtLoginSetupRow(setup), context);
        ASSERT_TRUE(capture.capture(group, group.fittingSize(), QString::fromLatin1(row.state)));
        expectReferenceOf(capture, row.state, "launch-at-login-requires-approval");
    }
}
}
