// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisCloudIntegration/stream/HostedTranscriptionTiming.h>

#include <gtest/gtest.h>

namespace {

using HostedTimingPhase = HostedTranscriptionTiming::Phase;

// Parsing is exact: a different case, a shortened name, a leading space or an empty string gives
// no phase.
TEST(HostedTranscriptionTimingTest, PhasesReadOnlyTheirOwnRawValues)
{
    for (const HostedTimingPhase phase : {HostedTimingPhase::inputFinishSent, HostedTimingPhase::finalReceived})
        EXPECT_EQ(hostedTranscriptionPhaseFromString(toString(phase)), phase);
    EXPECT_EQ(toString(HostedTimingPhase::finalReceived), QStringLiteral("finalReceived"));
    for (const QString &other : {QString(), QStringLiteral("FinalReceived"), QStringLiteral("final"), QStringLiteral(" inputFinishSent")})
        EXPECT_EQ(hostedTranscriptionPhaseFromString(other), std::nullopt) << other.toStdString();
}

TEST(HostedTranscriptionTimingTest, ElapsedTimeCountsFromTheEndOfTheInputAndNeverGoesNegative)
{
    // The times are in nanoseconds: 6,250,900,000 - 5,000,000,000 = 1,250,900,000, or 1,250.9 ms.
    // The fraction is dropped, not rounded, giving 1,250.
    EXPECT_EQ(HostedTranscriptionTiming::since(HostedTimingPhase::finalReceived, 5'000'000'000, 6'250'900'000),
              (HostedTranscriptionTiming{HostedTimingPhase::finalReceived, 1'250}));
    // Here the event lies 1,000 ms before the end of the input, and the result is held at 0.
    EXPECT_EQ(HostedTranscriptionTiming::since(HostedTimingPhase::inputFinishSent, 5'000'000'000, 4'000'000'000).elapsedMilliseconds, 0);
}

} // namespace
