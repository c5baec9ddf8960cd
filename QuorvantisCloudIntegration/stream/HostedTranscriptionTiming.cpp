// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedTranscriptionTiming.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
using Phase = HostedTranscriptionTiming::Phase;

constexpr RawValueTable<Phase, 2> kPhases { {
    { Phase::inputFinishSent, "inputFinishSent" },
    { Phase::finalReceived, "finalReceived" },
} };
}

HostedTranscriptionTiming HostedTranscriptionTiming::since(Phase phase, quint64 inputEndedAtNanoseconds, quint64 nowNanoseconds)
{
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
