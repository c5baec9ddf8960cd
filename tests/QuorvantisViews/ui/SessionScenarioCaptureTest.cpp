// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

namespace {
// Checks that a scenario is repeatable: for each state name it builds two separate sessions and
// views and expects pixel-equal light and dark images. The first drawing is also stored as a
// capture, while the second is merely rendered for the comparison.
class SessionScenarioCapture : public DeterministicViewFixture, public testing::WithParamInterface<QString> {};

TEST_P(SessionScenarioCapture, TwoBuildsOfAStateGiveEqualCaptures)
{
    const QSize size { 480, 200 };
    SessionScenario first(GetParam());
    SampleView firstView(first.session(), first.viewContext(desktop));
    ViewCapture capture(QStringLiteral("scenarios"));
    ASSERT_TRUE(capture.capture(firstView, size, GetParam()));

    SessionScenario second(GetParam());
    SampleView secondView(second.session(), second.viewContext(desktop));
    EXPECT_EQ(ViewCapture::render(secondView, size, ColorScheme::light), capture.light());
    EXPECT_EQ(ViewCapture::render(secondView, size, ColorScheme::dark), capture.dark());
}

INSTANTIATE_TEST_SUITE_P(Views, SessionScenarioCapture, testing::ValuesIn(SessionScenario::states()), [](const auto &info) {
    std::string name = info.param.toStdString();
    // GoogleTest allows only letters, digits and underscores in parameter names, so
    // "hosted-loaded" becomes "hosted_loaded".
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
}
