// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalWhisperStepResponse.h"

#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/reuse/LocalRecognitionReuse.h>
#include <QuorvantisLocalIntegration/runtime/LocalRecognitionIdentity.h>
#include <QuorvantisLocalIntegration/stream/LocalWhisperStreamLedger.h>

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

class SandboxedProcessLauncher;

// Runs one native step of the shipped recognizer for one job of the stream ledger: proves that the
// executable on disk is the one runtime.json advertises, writes the job's PCM as a 16 kHz WAV in a
// private "step-<UUID>" folder of the working folder, writes the step request beside it, runs the
// recognizer in the sandbox, proves that no runtime file changed meanwhile, and reads and validates
// the response. The step folder never outlives the step. One transport serves one capture; a
// cancel is final.
class LocalWhisperStepTransport final {
public:
    using Job = LocalWhisperStreamLedger::Job;

    static constexpr qint64 kMaximumExecutableBytes = 67108864;
    static constexpr qint64 kMaximumInputBytes = 2100000;     // the 16 kHz input WAV
    static constexpr qint64 kMaximumResponseBytes = 1048576;
    static constexpr int kMaximumCaptureSeconds = 61;
    static constexpr double kPreviewSeconds = 15;
    static constexpr double kStepSeconds = 60;

    // `advertisedHelperHash` is what LocalWhisperStepCapability found for `configuration`.
    LocalWhisperStepTransport(LocalWhisperConfiguration configuration, QString language, QString advertisedHelperHash,
                              std::shared_ptr<SandboxedProcessLauncher> launcher);
    LocalWhisperStepTransport(const LocalWhisperStepTransport &) = delete;
    LocalWhisperStepTransport &operator=(const LocalWhisperStepTransport &) = delete;

    // The validated response to `job`. Blocks for the whole step: never call it on the main thread.
    // Throws CancellationError once cancelled; LocalTranscriptionError::executable when the
    // recognizer is not provably the advertised one, `audio` for a job or an answered sample count
    // out of bounds (and the file reader's refusals), `output` when a runtime file changed during
    // the run or the response breaks a rule of the protocol; the WAV writer's, converter's, file
    // system's and runner's errors and the response's JsonError unchanged.
    LocalWhisperStepResponse recognize(const Job &job);

    // From any thread at any time, also during recognize(): every later step is refused, a running
    // recognizer is killed with its group, and the reuse tracker is switched off.
    void cancel();

    const QString &language() const { return m_language; }
    // The identity under which the latest step started; nothing before the first step and after
    // cancel() or expireIdentity().
    std::optional<LocalRecognitionIdentity> baseline() const;
    // Forgets the baseline and switches the reuse tracker off for good.
    void expireIdentity();

    // The recognizer's time limit for `job`: the configuration's time-out, at most 15 s for a
    // preview and 60 s for any other step.
    static std::chrono::duration<double> timeLimit(const LocalWhisperConfiguration &configuration, const Job &job);

private:
    void throwIfCancelled() const;
    // Steps 2 to 5 of a step: the identity the step runs under, made the baseline.
    LocalRecognitionIdentity provenIdentity();
    QStringList arguments(const Job &job, const QString &folder) const;

    const LocalWhisperConfiguration m_configuration;
    const QString m_language;
    const QString m_advertisedHelperHash;
    LocalRecognitionReuse m_reuse;
    const std::shared_ptr<SandboxedProcessLauncher> m_launcher; // outlives the runner
    LocalProcessRunner m_runner;
    mutable std::mutex m_stateLock;
    std::optional<LocalRecognitionIdentity> m_baseline; // guarded by m_stateLock
    bool m_cancelled = false;                           // guarded by m_stateLock; never cleared
};
