// SPDX-License-Identifier: GPL-3.0-or-later
// The application's resident memory over many saved recordings, as a user or a script makes them
// on the test desktop (scripts/ci-services): each a short capture of the test tone, stopped over
// the control socket, transcribed by the recognizer stand-in and saved to the Library, with the
// automatic paste off so that no target application is needed. Reported: the resident size once
// a first few saves have warmed the process up, after the saves measured, what each of those kept
// on average, and the resident size of a fresh launch over the same Library.
#include "ResidentMemory.h"

#include <tests/QuorvantisApp/integration/ApplicationControl.h>

#include <benchmark/benchmark.h>

namespace {

using namespace std::chrono_literals;

constexpr int kWarmUpSaves = 20;
constexpr int kMeasuredSaves = 300;

// One recording of at least `seconds` through the control socket, waited for until it is saved and
// the recorder is ready again; false when it did not get there.
bool saveOneRecording(const QString &socket, double seconds)
{
    using namespace application_control;
    const double saved = controlRequest(socket, QStringLiteral("status"))
                             .value(QStringLiteral("result"))
                             .toObject()
                             .value(QStringLiteral("recordingCount"))
                             .toDouble();
    if (!controlRequest(socket, QStringLiteral("recording.start")).value(QStringLiteral("ok")).toBool())
        return false;
    const auto recorded = [seconds](const QJsonObject &status) {
        return status.value(QStringLiteral("phase")) == QStringLiteral("recording")
            && status.value(QStringLiteral("elapsed")).toDouble() >= seconds;
    };
    if (!recorded(resultOnceIt(socket, QStringLiteral("status"), recorded, 15s)))
        return false;
    if (!controlRequest(socket, QStringLiteral("recording.stop")).value(QStringLiteral("ok")).toBool())
        return false;
    const auto stored = [saved](const QJsonObject &status) {
        return status.value(QStringLiteral("phase")) == QStringLiteral("ready")
            && status.value(QStringLiteral("recordingCount")).toDouble() == saved + 1;
    };
    return stored(resultOnceIt(socket, QStringLiteral("status"), stored, 30s));
}

// The resident size a few seconds after the last change, with this process's loop running.
double settledResidentMiB(qint64 pid)
{
    runUntil([] { return false; }, 3s);
    return statusMiB(pid, "VmRSS");
}

void BM_ResidentMemoryOverSavedRecordings(benchmark::State &state)
{
    for (auto _ : state) {
        application_control::SignedInLocalApplication launched(
            QStringLiteral("hello from the tone"), [](ProductPreferences &preferences) { preferences.autoPaste = false; });
        if (!launched.started()) {
            state.SkipWithError("the application did not start signed in");
            return;
        }
        for (int save = 0; save < kWarmUpSaves; ++save) {
            if (!saveOneRecording(launched.socket, 1.0)) {
                state.SkipWithError("a recording was not saved");
                return;
            }
        }
        const double warm = settledResidentMiB(launched.process().pid());
        for (int save = 0; save < kMeasuredSaves; ++save) {
            if (!saveOneRecording(launched.socket, 1.0)) {
                state.SkipWithError("a recording was not saved");
                return;
            }
        }
        const double after = settledResidentMiB(launched.process().pid());
        const QProcessEnvironment folders = launched.process().folders();
        static_cast<void>(launched.process().terminate(60s));

        ApplicationProcess fresh(QStringLiteral(QUORVANTIS_APP), {}, folders);
        const bool libraryShown = fresh.waitForWindow(QStringLiteral("Quorvantis")).has_value()
            && runUntilAskingEvery(
                   100ms,
                   [&] {
                       return application_control::controlRequest(launched.socket, QStringLiteral("status"))
                                  .value(QStringLiteral("result"))
                                  .toObject()
                                  .value(QStringLiteral("recordingCount"))
                                  .toInt()
                           == kWarmUpSaves + kMeasuredSaves;
                   },
                   30s);
        if (!libraryShown) {
            state.SkipWithError("the fresh launch did not show the Library");
            return;
        }
        state.counters["warm_MiB"] = warm;
        state.counters["after_saves_MiB"] = after;
        state.counters["KiB_per_save"] = (after - warm) * 1024 / kMeasuredSaves;
        state.counters["fresh_launch_MiB"] = settledResidentMiB(fresh.pid());
        static_cast<void>(fresh.terminate());
    }
}
BENCHMARK(BM_ResidentMemoryOverSavedRecordings)->Iterations(1)->Unit(benchmark::kSecond);

}
