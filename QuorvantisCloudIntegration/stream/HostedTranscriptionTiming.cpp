// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTranscriptionTiming.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using HostedTranscriptionTimingPhase = HostedTranscriptionTiming::Phase;

// Turns two uptime readings into a report in whole milliseconds, and maps phases to and from their
// text through one shared table, so that both directions agree.
constexpr RawValueTable<HostedTranscriptionTimingPhase, 2> kPhases { {
    { HostedTranscriptionTimingPhase::inputFinishSent, "inputFinishSent" },
    { HostedTranscriptionTimingPhase::finalReceived, "finalReceived" },
} };
}

HostedTranscriptionTiming HostedTranscriptionTiming::since(HostedTranscriptionTimingPhase phase, quint64 inputEndedAtNanoseconds, quint64 nowNanoseconds)
{
    // The comparison comes before the subtraction because unsigned values would wrap if the
    // input's end were later than now. The division drops the remainder: 1,999,999 ns gives 1.
    const qint64 elapsed = nowNanoseconds > inputEndedAtNanoseconds ? qint64((nowNanoseconds - inputEndedAtNanoseconds) / 1'000'000) : 0;
    return {phase, elapsed};
}

QString toString(HostedTranscriptionTiming::Phase phase)
{
    return rawValueOf(kPhases, phase);
}

std::optional<HostedTranscriptionTiming::Phase> hostedTranscriptionPhaseFromString(const QString &rawValue)
{
    return valueOfRaw(kPhases, rawValue);
}
