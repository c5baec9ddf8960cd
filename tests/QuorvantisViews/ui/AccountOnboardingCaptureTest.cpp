// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QWidget>

namespace {
// Captures the account onboarding view in five session states at one fixed size. For each state a
// new scenario is opened and the view is made from the registry by name. The start state is also
// compared with stored light and dark images.
const QSize kOnboardingCaptureSize { 800, 600 };

using AccountOnboardingCaptureTest = DeterministicViewFixture;

TEST_F(AccountOnboardingCaptureTest, StartRetrySigningInAndRestoring)
{
    struct State {
        const char *scenario;
        const char *capture;
    };
    // The first name picks the session scenario, the second names the capture and the trace of a
    // failure.
    for (const State state : { State { "ready-without-account", "start" }, State { "hosted-retry-available", "retry" },
                               State { "signing-in", "signing-in" }, State { "signing-in-in-browser", "signing-in-browser" },
                               State { "hosted-restoring", "restoring" } }) {
        SCOPED_TRACE(state.capture);
        SessionScenario scenario(QString::fromLatin1(state.scenario));
        // Declared after the scenario, so the view is destroyed before the session it uses.
        const std::unique_ptr<QWidget> page =
            makeRegisteredView(QStringLiteral("account-onboarding"), scenario, scenario.viewContext(desktop));
        ViewCapture capture(QStringLiteral("account-onboarding"));
        ASSERT_TRUE(capture.capture(*page, kOnboardingCaptureSize, QString::fromLatin1(state.capture)));
        // capture() has to come first, since light() and dark() give the images it took.
        if (QLatin1String(state.capture) == QLatin1String("start")) {
            expectMatchesReference(capture.light(), QStringLiteral("account-onboarding/start-light"));
            expectMatchesReference(capture.dark(), QStringLiteral("account-onboarding/start-dark"));
        }
    }
}
}
