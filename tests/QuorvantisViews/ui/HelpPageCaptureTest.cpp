// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/RegisteredViews.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QWidget>

namespace {
using HelpPageCaptureTest = DeterministicViewFixture;

// Draws the help page in light and dark at two window sizes, with a new session and page for each,
// and compares the 800x520 pair with stored references.
TEST_F(HelpPageCaptureTest, WideAndNarrowWindows)
{
    for (const QSize size : { QSize(1000, 640), QSize(800, 520) }) {
        SessionScenario scenario(QStringLiteral("ready"));
        const std::unique_ptr<QWidget> page = makeRegisteredView(QStringLiteral("help"), scenario, scenario.viewContext(desktop));
        const QString state = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        SCOPED_TRACE(state.toStdString());
        ViewCapture capture(QStringLiteral("help"));
        ASSERT_TRUE(capture.capture(*page, size, state));
        // Only this size is held to references. The ASSERT_TRUE above ends the test on a failed
        // capture, so light() and dark() are read after a successful one.
        if (size.width() == 800) {
            expectMatchesReference(capture.light(), QStringLiteral("help/800x520-light"));
            expectMatchesReference(capture.dark(), QStringLiteral("help/800x520-dark"));
        }
    }
}
}
