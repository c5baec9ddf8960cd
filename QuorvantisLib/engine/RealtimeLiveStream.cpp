// SPDX-License-Identifier: GPL-3.0-or-later
#include "RealtimeLiveStream.h"

#include <QuorvantisLib/configuration/OpenAIAPIKeyStore.h>
#include <QuorvantisLib/diagnostics/NativeAppLog.h>
#include <QuorvantisLib/realtime/RealtimeTranscriptRules.h>

namespace {

// Uses the scheduler's clock, so commit spacing is measured by the same scheduler that times the
// ticks.
quint64 millisecondsOf(const Scheduler &scheduler)
{
    return quint64(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.clock().now()).count());
}

} // namespace

QCoro::Task<void> RealtimeLiveStream::run(QPointer<QObject> hostObject, RealtimeLiveStreamHost &host,
                                          std::shared_ptr<RealtimeTranscriptionClient> client,
                                          QString transcriptionLanguage, Scheduler &scheduler, CancellationToken wake)
{
    // A capture cancelled before its stream got to run has stopped its client already: a stream
    // that opened it now would stay open with nobody to stop it.
    if (!hostObject || wake.isCancelled())
        co_return;
    // An empty hint stands for automatic detection, which the log line spells out as "auto".
    const QString language = OpenAIAPIKeyStore::languageHint(transcriptionLanguage);
    NativeAppLog::write(QStringLiteral("realtime streaming task starting language=")
                            + (language.isEmpty() ? QStringLiteral("auto") : language),
                        host.home());
    {
        QCoro::Task<void> starting = client->startStreaming(language);
        co_await std::move(starting);
    }
    // The host is a plain reference that this coroutine does not keep alive. It may be destroyed
    // during any wait, so the pointer must be checked after each co_await before the host is
    // touched again.
    if (!hostObject)
        co_return;
    NativeAppLog::write(QStringLiteral("realtime start completed streaming=%1 error=%2")
                            .arg(client->isStreaming() ? QStringLiteral("true") : QStringLiteral("false"),
                                 client->error().value_or(QString())),
                        host.home());

    // Empty until a commit is accepted, so the first tick during a recording commits without
    // waiting for the spacing.
    std::optional<quint64> lastCommit;
    bool wakeable = true;
    // A start that failed skips the loop and goes straight to the error report below.
    while (client->isStreaming()) {
        try {
            // A cancelled token stays cancelled: sleeping on it again would end at once and turn
            // the loop into a busy spin, so after the first wake an empty token is used.
            QCoro::Task<void> sleeping = scheduler.sleep(kTick, wakeable ? wake : CancellationToken());
            co_await std::move(sleeping);
        } catch (const CancellationError &) {
            // Woken early: the tick goes on at once, and later ticks sleep their whole time.
            wakeable = false;
        }
        if (!hostObject)
            co_return;
        const quint64 now = millisecondsOf(scheduler);
        // The values are unsigned, so the order is checked before subtracting: with a last commit
        // at 5000 and a clock reading 4900, the difference would wrap to a huge number and pass as
        // long enough.
        const bool tooSoon = lastCommit && (now < *lastCommit || now - *lastCommit < kCommitSpacingMilliseconds);
        // Once recording has ended, periodic commits cease, but the loop goes on showing text
        // until the client stops streaming.
        if (host.isRecording() && !tooSoon) {
            QCoro::Task<bool> committing = client->commitInput(QStringLiteral("periodic"));
            const bool accepted = co_await std::move(committing);
            if (!hostObject)
                co_return;
            // A refused commit leaves the old time in place, so the next tick may try again. The
            // time kept is the one read before the commit, so the wait for it counts towards the
            // spacing.
            if (accepted)
                lastCommit = now;
        }
        const QString raw = client->accumulatedText();
        // Compares raw with raw, so an unchanged transcript is not cleaned and shown again on
        // every tick.
        if (raw != host.streamingText())
            host.showStreamingText(raw, RealtimeTranscriptRules::cleanRealtimeArtifactText(raw));
    }

    // Reached when the stream has ended or never started; without an error that is an ordinary end
    // and nothing is reported.
    const std::optional<QString> error = client->error();
    if (!error || error->isEmpty())
        co_return;
    NativeAppLog::write(QStringLiteral("realtime unavailable message=") + *error, host.home());
    // The message speaks of what follows the recording, so it is shown only while one is still
    // running; afterwards the log line alone remains.
    if (host.isRecording())
        host.setStatusMessage(QStringLiteral("Live preview unavailable \u2014 will transcribe after recording"));
}
