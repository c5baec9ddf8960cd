// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalProcessRunner.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <sys/stat.h>

namespace {

using LocalProcessRunnerStage = LocalTimingTrace::Stage;
using Kind = SandboxedChildState::Kind;

LocalTranscriptionError error(LocalTranscriptionError::Case errorCase)
{
    return LocalTranscriptionError(errorCase);
}

// A missing file or an unreadable size counts as no size.
qint64 fileSize(const QString &path)
{
    struct stat status {};
    return stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_size : 0;
}

} // namespace

LocalProcessRunner::LocalProcessRunner(SandboxedProcessLauncher &launcher)
    : m_launcher(launcher)
{
}

void LocalProcessRunner::run(const Request &request)
{
    if (!m_launcher.isAvailable())
        throw error(LocalTranscriptionError::Case::sandbox);
    const QString folder = QFileInfo(request.directory).canonicalFilePath();
    if (folder.isEmpty())
        throw error(LocalTranscriptionError::Case::executable);
    const SandboxedCommand command{
        .program = request.executable,
        .arguments = request.arguments,
        .workingDirectory = folder,
        .environment = {QStringLiteral("PATH=/usr/bin:/bin:/usr/sbin:/sbin"), QStringLiteral("HOME=") + folder,
                        QStringLiteral("TMPDIR=") + folder, QStringLiteral("LANG=en_US.UTF-8")},
        .useGPU = request.useGPU,
        .outputFiles = {QFileInfo(request.outputFile).fileName()}};
    record(request, LocalProcessRunnerStage::previewSpawnStarted, LocalProcessRunnerStage::finalSpawnStarted);
    startChild(command);
    const auto started = std::chrono::steady_clock::now();
    record(request, LocalProcessRunnerStage::previewSpawned, LocalProcessRunnerStage::finalSpawned);

    Pending pending = Pending::none;
    for (;;) {
        SandboxedChildState state;
        SandboxedChild *running = nullptr;
        bool cancelled = false;
        const auto now = std::chrono::steady_clock::now();
        {
            const std::lock_guard lock(m_lock);
            if (const Pending found = check(now - started, request); found != Pending::none)
                pending = found;
            // Kill and reap under one lock, so that the kill never reaches a recycled process id.
            if (pending != Pending::none)
                m_child->killGroup();
            state = m_child->poll();
            if (state.kind == Kind::running)
                running = m_child.get();
            else
                m_child.reset();
            cancelled = m_cancelled;
        }
        // Only this thread resets the child, so it outlives the wait; a cancel's kill ends it.
        if (running) {
            running->waitForEnd(kPollInterval);
            continue;
        }
        if (state.kind == Kind::waitFailed)
            throw LocalTranscriptionError::failed(-1);
        record(request, LocalProcessRunnerStage::previewReaped, LocalProcessRunnerStage::finalReaped);
        switch (pending) {
        case Pending::cancelled:
            throw CancellationError();
        case Pending::timeout:
            throw error(LocalTranscriptionError::Case::timeout);
        case Pending::output:
            throw error(LocalTranscriptionError::Case::output);
        case Pending::none:
            break;
        }
        // A cancel after the child ended still cancels the run.
        if (cancelled)
            throw CancellationError();
        if (state.kind == Kind::sandboxRefused)
            throw LocalTranscriptionError::sandboxWallsMissing();
        if (state.kind == Kind::sandboxFailed)
            throw error(LocalTranscriptionError::Case::sandbox);
        if (state.kind == Kind::programFailed)
            throw error(LocalTranscriptionError::Case::executable);
        if (state.exitCode != 0)
            throw LocalTranscriptionError::failed(state.exitCode);
        return;
    }
}

QFuture<void> LocalProcessRunner::runInBackground(Request request)
{
    return m_thread.run([this, request = std::move(request)] { run(request); });
}

void LocalProcessRunner::cancel()
{
    const std::lock_guard lock(m_lock);
    m_cancelled = true;
    if (m_child)
        m_child->killGroup();
}

void LocalProcessRunner::startChild(const SandboxedCommand &command)
{
    // Under the lock, so that a cancel either comes first and prevents the spawn, or comes after
    // and finds the child to kill.
    const std::lock_guard lock(m_lock);
    if (m_cancelled)
        throw CancellationError();
    SandboxedStart start = m_launcher.start(command);
    if (start.failure == SandboxedStart::Failure::sandbox)
        throw error(LocalTranscriptionError::Case::sandbox);
    if (start.failure != SandboxedStart::Failure::none)
        throw error(LocalTranscriptionError::Case::executable);
    m_child = std::move(start.child);
}

LocalProcessRunner::Pending LocalProcessRunner::check(std::chrono::steady_clock::duration elapsed,
                                                      const Request &request) const
{
    if (m_cancelled)
        return Pending::cancelled;
    if (elapsed >= request.timeout)
        return Pending::timeout;
    if (fileSize(request.outputFile) > kOutputLimitBytes)
        return Pending::output;
    return Pending::none;
}

void LocalProcessRunner::record(const Request &request, LocalProcessRunnerStage preview, LocalProcessRunnerStage final) const
{
    if (request.timing)
        request.timing->record(request.preview ? preview : final, 0);
}

QString LocalProcessRunner::readTranscript(const QString &path, const LocalTranscriptionError &emptyError)
{
    QByteArray bytes;
    try {
        bytes = readExactly(path, kOutputLimitBytes);
    } catch (const FileError &) {
        throw error(LocalTranscriptionError::Case::output);
    }
    // A recognizer's byte-level tokens can leave a character cut or a stray byte in its text; the
    // words around it are the user's all the same, so each byte that is not UTF-8 becomes U+FFFD
    // and every valid character is kept.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw emptyError;
    return trimmed;
}
