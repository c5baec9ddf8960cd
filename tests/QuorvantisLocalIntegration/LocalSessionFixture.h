// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLocalIntegration/provider/LocalWhisperConfiguration.h>
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>
#include <tests/QuorvantisLocalIntegration/RunOutcome.h>
#include <tests/support/EventLoop.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <chrono>

// Files and runs shared by the tests of the local provider and session.
namespace local_session {

inline constexpr quint32 kEnglishOnly = 51864;
inline constexpr quint32 kMultilingual = 51865;

// The capture's PCM from byte `offset` on: a pattern that differs from byte to byte.
inline QByteArray speech(qint64 bytes, qint64 offset = 0)
{
    QByteArray pcm(bytes, '\0');
    for (qint64 i = 0; i < bytes; ++i)
        pcm[i] = char((offset + i) * 7 % 251);
    return pcm;
}

// A GGML model header with `vocabulary`, padded to `size` bytes.
inline void writeModel(const QString &path, quint32 vocabulary, qint64 size = 1024, const QByteArray &magic = "lmgg")
{
    QByteArray bytes = magic;
    char field[4];
    qToLittleEndian(vocabulary, field);
    bytes.append(field, 4);
    bytes.append(QByteArray(size - bytes.size(), ' '));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that anyone may execute.
inline void writeExecutable(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("#!/bin/sh\n");
    file.close();
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// The files a capture leaves in the "local-runtime" folder under `stateDirectory`.
inline QStringList runtimeEntries(const QString &stateDirectory)
{
    return QDir(stateDirectory + QStringLiteral("/local-runtime")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// What finish() ended with.
struct Finished {
    std::optional<RecordingProviderResult> result;
    run_outcome::Outcome outcome;
};

// Waits, up to a deadline, for a finish() already started.
inline Finished settle(SharedTask<RecordingProviderResult> &task, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    if (!runUntil([&] { return task.isFinished(); }, timeout))
        throw std::runtime_error("finish did not end");
    Finished finished;
    finished.outcome = run_outcome::outcomeOf([&] { finished.result = waitFor(task.future()); });
    return finished;
}

inline SharedTask<RecordingProviderResult> startFinish(RecordingTranscriptionSession &session, const RecordingTranscriptionRequest &request)
{
    return SharedTask<RecordingProviderResult>(session.finish(request));
}

inline Finished finish(RecordingTranscriptionSession &session, const RecordingTranscriptionRequest &request)
{
    SharedTask<RecordingProviderResult> task = startFinish(session, request);
    return settle(task);
}

} // namespace local_session
