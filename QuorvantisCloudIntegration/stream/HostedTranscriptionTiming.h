// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

// A stream's timing report to its owner: how long after the end of the input a phase was reached.
struct HostedTranscriptionTiming {
    enum class Phase { inputFinishSent, finalReceived };

    Phase phase = Phase::inputFinishSent;
    qint64 elapsedMilliseconds = 0;

    // The report of `phase` reached at `nowNanoseconds` of system uptime for an input that ended at
    // `inputEndedAtNanoseconds`; a negative time is reported as 0.
    static HostedTranscriptionTiming since(Phase phase, quint64 inputEndedAtNanoseconds, quint64 nowNanoseconds);

    bool operator==(const HostedTranscriptionTiming &) const = default;
};

QString toString(HostedTranscriptionTiming::Phase phase);
// Only "inputFinishSent" and "finalReceived" name a phase.
std::optional<HostedTranscriptionTiming::Phase> hostedTranscriptionPhaseFromString(const QString &rawValue);
