// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BlockingPool.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisPlatform/SandboxedProcessLauncher.h>
#include <QuorvantisProduct/diagnostics/LocalTimingTrace.h>

#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>

// Runs the speech recognizer as a sandboxed child that cannot reach any network, with exactly four
// environment variables, standard streams on /dev/null and its run folder as working folder, and
// waits for it to end, looking every 10 ms at the time-out and the size of the output file; when
// one trips, or the run is cancelled, the child's whole process group is killed. One runner runs at
// most one child at a time. A cancel is final: every later run fails with CancellationError, so an owner
// that cancels makes a new runner for further work. The caller removes the run folder.
class LocalProcessRunner final {
public:
    static constexpr qint64 kOutputLimitBytes = 1048576;
    static constexpr std::chrono::milliseconds kPollInterval{10};

    struct Request {
        QString executable;
        QStringList arguments;
        QString directory; // the run folder; links in its path are resolved
        std::chrono::duration<double> timeout{};
        QString outputFile; // in the run folder: watched while the child runs, and there (maybe empty) after it
        std::shared_ptr<LocalTimingTrace> timing{}; // may be null
        bool preview = false; // records the preview's spawn stages instead of the final run's
        bool useGPU = false; // the recognizer may open the GPU's device files
    };

    // `launcher` must outlive the runner.
    explicit LocalProcessRunner(SandboxedProcessLauncher &launcher);
    LocalProcessRunner(const LocalProcessRunner &) = delete;
    LocalProcessRunner &operator=(const LocalProcessRunner &) = delete;

    // Blocks its thread until the child has been reaped; never call it on the main thread. Throws
    // LocalTranscriptionError (`sandbox`, `executable`, `timeout`, `output`, `failed`) or
    // CancellationError.
    void run(const Request &request);
    // run() on the runner's own thread, so that a long run never holds a shared pool; the future
    // carries its error.
    QFuture<void> runInBackground(Request request);

    // From any thread at any time: no child starts any more, and a running one is killed with
    // its group; the waiting run then fails with CancellationError.
    void cancel();

    // The recognizer's text file as UTF-8, each byte that is not UTF-8 replaced by U+FFFD, trimmed.
    // Throws `output` for a link, a non-regular or too large file, or one that holds fewer bytes
    // than its size once opened, and `emptyError` when nothing but white space is left.
    static QString readTranscript(const QString &path, const LocalTranscriptionError &emptyError);

private:
    enum class Pending { none, cancelled, timeout, output };

    void startChild(const SandboxedCommand &command);
    // Under the lock: what the poll finds, `elapsed` since the spawn.
    Pending check(std::chrono::steady_clock::duration elapsed, const Request &request) const;
    void record(const Request &request, LocalTimingTrace::Stage preview, LocalTimingTrace::Stage final) const;

    SandboxedProcessLauncher &m_launcher;
    std::mutex m_lock;
    std::unique_ptr<SandboxedChild> m_child; // guarded by m_lock; null when no child runs
    bool m_cancelled = false;                // guarded by m_lock; never cleared
    BlockingPool m_thread{QStringLiteral("quorvantis.local-process-runner"), 1};
};
