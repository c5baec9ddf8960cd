// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PreparingSession.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <QFuture>
#include <QList>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

// A transcription provider that is still being made. Making it reads files (a recognizer and a
// speech model on a network home or a disk that has to wake up may take seconds to answer), so
// that runs on the start checks' own threads while the capture already records: the microphone
// never waits for a disk. Each session holds the capture's audio until the made provider's
// session exists, for at most kCheckLimit: storage that stops answering refuses the start with
// the sentence of the file it holds. Used on the main thread.
class PreparingProvider final : public RecordingTranscriptionProvider {
public:
    // Runs once, on a worker thread, after every file of the checks answered: makes the provider,
    // or throws the sentence that refuses the start. It gets everything by value and touches
    // nothing of the main thread.
    using Preparation = std::function<std::shared_ptr<RecordingTranscriptionProvider>()>;

    // A file the checks read, and the sentence that refuses a start its storage does not answer.
    struct CheckedFile {
        QString path;
        QString notAnswering;
    };

    struct Checks {
        Preparation prepare;
        // Their storage is asked first; the first one still unanswered names a start refused at
        // the limit, the first one when all answered and the checks did not end.
        QList<CheckedFile> files;
        // The main thread's, where the limit is kept.
        Scheduler &scheduler;
    };

    // How long a session waits for the checks and for its made session before it is refused.
    static constexpr std::chrono::seconds kCheckLimit{15};
    // How long it still waits once the application is asked to quit, and how long the session's
    // transcription may then run: long enough for a slow disk that answers, short enough that
    // storage that stopped answering does not hold the quit.
    static constexpr std::chrono::seconds kCheckLimitWhileQuitting{5};

    // Starts the checks at once; refuses at once while the start checks' pool is full
    // (StartCheckPool::refusalWhileFull).
    explicit PreparingProvider(Checks checks);
    // Gives up what of its checks still runs.
    ~PreparingProvider() override;
    PreparingProvider(const PreparingProvider &) = delete;
    PreparingProvider &operator=(const PreparingProvider &) = delete;

    // The failure of a preparation that has already ended with one; null while it runs and once
    // it made its provider.
    std::exception_ptr refusal() const;

    // The verdict on the latest session made (PreparingSession::verdict()); none before the first.
    std::optional<SharedTask<void>> verdict() const;

    // Never throws: a refusal of the made provider comes as the session's verdict and as the
    // failure of its finish().
    std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) override;

    // The application is asked to quit: the latest session is refused, as at the limit, unless
    // the checks serve it within kCheckLimitWhileQuitting (or the whole limit passes first), and
    // its transcription is stopped once it has run that long (PreparingSession::limitForQuit). A
    // later call changes nothing.
    void limitForQuit();

private:
    static QCoro::Task<std::shared_ptr<RecordingTranscriptionProvider>>
    prepare(QList<QFuture<void>> answers, Preparation preparation, std::shared_ptr<StartCheckGroup> checks,
            std::exception_ptr refusalWhileFull);

    const QList<CheckedFile> m_files;
    const std::exception_ptr m_refusalWhileFull;
    // Given up once no session waits for them, or with the provider.
    const std::shared_ptr<StartCheckGroup> m_checks;
    // Parallel to m_files: whether each file's storage answered; none for a start refused while
    // the pool is full.
    const QList<QFuture<void>> m_answers;
    Scheduler &m_scheduler;
    const QFuture<std::shared_ptr<RecordingTranscriptionProvider>> m_prepared;
    // The refusal of a session the checks did not serve in time. Read when a limit passes, so it
    // names the storage that is still silent then.
    const std::function<std::exception_ptr()> m_notAnswering;
    std::weak_ptr<PreparingSession> m_session;
    std::optional<SharedTask<void>> m_verdict;
};
