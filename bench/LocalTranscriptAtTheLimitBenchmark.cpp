// SPDX-License-Identifier: GPL-3.0-or-later
// The whole application on the test desktop (scripts/ci-services), recording the sound server's
// tone locally with the recognizer stand-in, which writes a transcript at the recognizer's output
// limit (1 MiB of words) in every run, the live preview's too, and for comparison one sentence:
// how long the main thread is away while the run ends and the transcript is saved (the longest
// delay of the main window's answer to a ping sent every 2 ms, from the stop to the saved entry,
// and the longest round trip of the control socket's listing asked every 10 ms meanwhile), the
// resident memory before the first recording and after two, and a "recordings.list" with the
// text of the newest.
#include "ResidentMemory.h"

#include <QuorvantisLocalIntegration/process/LocalProcessRunner.h>

#include <tests/QuorvantisApp/integration/ApplicationControl.h>

#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

// Last: X11's macros clash with Qt's names.
#include <tests/support/WindowPings.h>

namespace {

using namespace application_control;
using namespace std::chrono_literals;

const QString kSentence = QStringLiteral("Hello from the tone, and another sentence of a long dictation. ");

// The number of saved recordings whose transcript is complete.
qsizetype completeRecordings(const QString &socket)
{
    const QJsonArray items = controlRequest(socket, QStringLiteral("recordings.list"))
                                 .value(QStringLiteral("result")).toObject().value(QStringLiteral("items")).toArray();
    return std::count_if(items.begin(), items.end(), [](const QJsonValue &item) {
        return item.toObject().value(QStringLiteral("transcriptionState")).toString() == QStringLiteral("complete");
    });
}

// Each run's transcript is `outputBytes` of the sentence repeated, or the sentence once.
void recordTwice(benchmark::State &state, std::optional<qint64> outputBytes)
{
    SignedInLocalApplication launched(kSentence);
    stand_in::writeModel(launched.data.filePath(QStringLiteral("model.bin")),
                         {.text = kSentence, .outputBytes = outputBytes});
    if (!launched.started()) {
        state.SkipWithError("the application did not start signed in");
        return;
    }
    ApplicationProcess &application = launched.process();
    const QString &socket = launched.socket;
    const std::optional<Window> window = window_pings::waitForViewableWindow(application.pid(), QStringLiteral("Quorvantis"), 10s);
    if (!window) {
        state.SkipWithError("the main window is not on screen");
        return;
    }
    const double residentBefore = statusMiB(application.pid(), "VmRSS");

    double longestStall = 0;
    double longestAnswer = 0;
    qsizetype saved = 0;
    for (auto _ : state) {
        state.PauseTiming();
        controlRequest(socket, QStringLiteral("recording.start"));
        if (phaseOnceItIs(socket, QStringLiteral("recording"), 10s) != QStringLiteral("recording")) {
            state.SkipWithError("no recording");
            return;
        }
        runUntil([] { return false; }, 1s);
        state.ResumeTiming();
        QElapsedTimer stopToSaved;
        stopToSaved.start();
        window_pings::Prober pings(*window, 2ms);
        controlRequest(socket, QStringLiteral("recording.stop"));
        const bool savedInTime = runUntilAskingEvery(
            10ms,
            [&] {
                QElapsedTimer asked;
                asked.start();
                const bool complete = completeRecordings(socket) == saved + 1;
                longestAnswer = std::max(longestAnswer, double(asked.nsecsElapsed()) / 1e6);
                return complete;
            },
            60s);
        state.SetIterationTime(double(stopToSaved.nsecsElapsed()) / 1e9);
        const std::optional<std::chrono::microseconds> longest = window_pings::longest(pings.stop(2s));
        if (!savedInTime || !longest) {
            state.SkipWithError("the transcript was not saved, or the window never answered a ping");
            return;
        }
        ++saved;
        longestStall = std::max(longestStall, double(longest->count()) / 1000);
    }
    // With this process's event loop running meanwhile, so that the application is left to settle.
    runUntil([] { return false; }, 2s);
    const double residentAfter = statusMiB(application.pid(), "VmRSS");
    QElapsedTimer listing;
    listing.start();
    // One at a time: two such texts pass the answer's limit of 4 MiB.
    const QJsonObject listed = controlRequest(socket, QStringLiteral("recordings.list"),
                                              {{QStringLiteral("includeText"), true}, {QStringLiteral("limit"), 1}});
    const double listMilliseconds = double(listing.nsecsElapsed()) / 1e6;
    if (!listed.value(QStringLiteral("ok")).toBool())
        state.SkipWithError("recordings.list failed");
    state.counters["longest_main_thread_stall_ms"] = longestStall;
    state.counters["longest_control_answer_ms"] = longestAnswer;
    state.counters["resident_MiB_before"] = residentBefore;
    state.counters["resident_MiB_after_two"] = residentAfter;
    state.counters["list_with_text_ms"] = listMilliseconds;
    application.terminate();
}

void BM_TranscriptAtTheOutputLimit(benchmark::State &state)
{
    recordTwice(state, LocalProcessRunner::kOutputLimitBytes);
}
BENCHMARK(BM_TranscriptAtTheOutputLimit)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// The same page changes and saves with a transcript of one sentence: what the window costs
// whatever the text.
void BM_TranscriptOfOneSentence(benchmark::State &state)
{
    recordTwice(state, std::nullopt);
}
BENCHMARK(BM_TranscriptOfOneSentence)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
