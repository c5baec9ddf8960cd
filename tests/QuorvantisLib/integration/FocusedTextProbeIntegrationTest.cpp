// SPDX-License-Identifier: GPL-3.0-or-later
// The focused-text probe against a real application on the accessibility bus.
#include <QuorvantisLib/verification/FocusedTextProbe.h>
#include <QuorvantisPlatform/linux/AtspiAccessibility.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ProbeWindowProcess.h>

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {
class FocusedTextProbeIntegration : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_accessibility) << "no accessibility bus: run under scripts/ci-services";
        ASSERT_TRUE(m_window.isReady());
        // The helper registers on the bus a moment after its window shows.
        ASSERT_TRUE(runUntil([this] { return focusedElementFound(); }));
    }

    bool focusedElementFound()
    {
        return waitFor(m_accessibility->focusedElement(
                           m_window.pid(), Deadline(systemClock(), systemClock().now() + std::chrono::seconds(1))))
            .has_value();
    }

    std::shared_ptr<const FocusedTextProbe> captureWithText(int letters)
    {
        EXPECT_TRUE(m_window.command(QStringLiteral("text %1").arg(letters)));
        return waitForTask(FocusedTextProbe::capture(*m_accessibility, m_window.pid()));
    }

    std::unique_ptr<AtspiAccessibility> m_accessibility = AtspiAccessibility::create();
    ProbeWindowProcess m_window{QStringLiteral(QUORVANTIS_PROBE_WINDOW)};
};

TEST_F(FocusedTextProbeIntegration, ReadsAValueOfExactlyTheCharacterLimit)
{
    const auto probe = captureWithText(kFocusedTextCharacterLimit);
    ASSERT_TRUE(std::holds_alternative<FocusedTextSnapshot>(probe->baseline()));
    EXPECT_EQ(std::get<FocusedTextSnapshot>(probe->baseline()).value,
              QString(kFocusedTextCharacterLimit, QLatin1Char('x')));
    EXPECT_EQ(waitForTask(probe->readBack()), probe->baseline());
}

TEST_F(FocusedTextProbeIntegration, RefusesAValueOneCharacterOverTheLimit)
{
    const auto probe = captureWithText(kFocusedTextCharacterLimit + 1);
    EXPECT_EQ(probe->baseline(), FocusedTextRead(FocusedTextReadFailure::valueTooLarge));
    EXPECT_EQ(toString(std::get<FocusedTextReadFailure>(probe->baseline())), u"focused_value_too_large");
}

TEST_F(FocusedTextProbeIntegration, ReadBackSeesTheFieldsNewValue)
{
    const auto probe = captureWithText(3);
    ASSERT_TRUE(m_window.command(QStringLiteral("text 5")));
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextSnapshot{QStringLiteral("xxxxx"), std::nullopt}));
}

TEST_F(FocusedTextProbeIntegration, FocusMovedToAnotherFieldIsAnElementChange)
{
    const auto probe = captureWithText(3);
    ASSERT_TRUE(std::holds_alternative<FocusedTextSnapshot>(probe->baseline()));
    ASSERT_TRUE(m_window.command(QStringLiteral("focus password")));
    EXPECT_EQ(waitForTask(probe->readBack()), FocusedTextRead(FocusedTextReadFailure::elementChanged));
    // A paste's check reads the field it captured, wherever the focus went.
    EXPECT_EQ(waitForTask(probe->readField()), probe->baseline());
}

TEST_F(FocusedTextProbeIntegration, NoFocusedElementIsUnavailable)
{
    ASSERT_TRUE(m_window.command(QStringLiteral("clear")));
    const auto probe = waitForTask(FocusedTextProbe::capture(*m_accessibility, m_window.pid()));
    EXPECT_FALSE(probe->focusedElement());
    EXPECT_EQ(probe->baseline(), FocusedTextRead(FocusedTextReadFailure::elementUnavailable));
    EXPECT_EQ(toString(FocusedTextReadFailure::elementUnavailable), u"focused_element_unavailable");
}

TEST_F(FocusedTextProbeIntegration, ATargetThatNeverAnswersReleasesTheCallerPromptly)
{
    const auto probe = captureWithText(3);
    ASSERT_TRUE(std::holds_alternative<FocusedTextSnapshot>(probe->baseline()));
    m_window.suspend();

    QElapsedTimer elapsed;
    elapsed.start();
    const auto hungProbe = waitForTask(FocusedTextProbe::capture(*m_accessibility, m_window.pid()));
    const auto captureTime = elapsed.restart();
    const FocusedTextRead readBack = waitForTask(probe->readBack());
    const auto readBackTime = elapsed.restart();
    const FocusedTextRead fieldRead = waitForTask(probe->readField());
    const auto fieldReadTime = elapsed.elapsed();

    EXPECT_TRUE(std::holds_alternative<FocusedTextReadFailure>(hungProbe->baseline()));
    EXPECT_TRUE(std::holds_alternative<FocusedTextReadFailure>(readBack));
    // The field was found before the target hung: its silence is told as such.
    EXPECT_EQ(fieldRead, FocusedTextRead(FocusedTextReadFailure::readTimedOut));
    // About 1.45 s (the capture's second, then the baseline's rereads of 0.15 s each), 0.15 s and
    // 0.15 s; the bounds only catch a missing cap.
    constexpr auto kCaptureCap = FocusedTextProbe::kCaptureBudget
                                 + FocusedTextProbe::kBaselineRereads * FocusedTextProbe::kReadBackBudget;
    EXPECT_LT(captureTime, kCaptureCap.count() + 400);
    EXPECT_LT(readBackTime, 300);
    EXPECT_LT(fieldReadTime, 300);
}
}
