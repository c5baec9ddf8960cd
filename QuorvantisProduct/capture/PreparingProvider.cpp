// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparingProvider.h"

#include "StartCheckPool.h"
#include "StorageProbe.h"

#include <QuorvantisProduct/model/ProductError.h>

namespace {

QList<QFuture<void>> askStorage(const QList<PreparingProvider::CheckedFile> &files)
{
    QList<QFuture<void>> answers;
    answers.reserve(files.size());
    for (const PreparingProvider::CheckedFile &file : files)
        answers.append(storage_probe::answered(file.path));
    return answers;
}

// The sentence of the first file whose storage has not answered; the first file's when all did
// and only the checks themselves did not end.
std::function<std::exception_ptr()> notAnswering(const QList<PreparingProvider::CheckedFile> &files,
                                                 const QList<QFuture<void>> &answers)
{
    return [files, answers] {
        QString sentence = files.isEmpty() ? QString() : files.front().notAnswering;
        for (qsizetype index = 0; index < files.size(); ++index) {
            if (!answers[index].isFinished()) {
                sentence = files[index].notAnswering;
                break;
            }
        }
        return std::make_exception_ptr(ProductError(sentence));
    };
}

} // namespace

PreparingProvider::PreparingProvider(Checks checks)
    : m_files(std::move(checks.files))
    , m_answers(askStorage(m_files))
    , m_scheduler(checks.scheduler)
    , m_prepared(SharedTask(prepare(m_answers, std::move(checks.prepare))).future())
    , m_notAnswering(notAnswering(m_files, m_answers))
{
}

QCoro::Task<std::shared_ptr<RecordingTranscriptionProvider>> PreparingProvider::prepare(QList<QFuture<void>> answers,
                                                                                      Preparation preparation)
{
    // Storage that does not answer keeps the checks from taking a thread of their own.
    for (const QFuture<void> &answer : std::as_const(answers)) {
        const SharedTask<void> answered(answer);
        co_await answered;
    }
    const SharedTask<std::shared_ptr<RecordingTranscriptionProvider>> made(startCheckPool().run(std::move(preparation)));
    std::shared_ptr<RecordingTranscriptionProvider> provider = co_await made;
    co_return provider;
}

std::exception_ptr PreparingProvider::refusal() const
{
    if (!m_prepared.isFinished() || !QFutureInterfaceBase::get(m_prepared).hasException())
        return nullptr;
    try {
        // Finished: rethrows the preparation's error without waiting.
        QFuture<std::shared_ptr<RecordingTranscriptionProvider>>(m_prepared).waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::optional<SharedTask<void>> PreparingProvider::verdict() const
{
    return m_verdict;
}

std::shared_ptr<RecordingTranscriptionSession>
PreparingProvider::makeSession(const RecordingProviderSessionConfiguration &configuration,
                               PartialTranscriptHandler onPartialTranscript)
{
    const std::shared_ptr<PreparingSession> session =
        PreparingSession::make(m_prepared, configuration, std::move(onPartialTranscript),
                               {.scheduler = m_scheduler, .duration = kCheckLimit, .refusal = m_notAnswering});
    m_session = session;
    m_verdict = session->verdict();
    return session;
}

void PreparingProvider::limitForQuit()
{
    if (m_quitLimit.isActive() || m_session.expired())
        return;
    m_quitLimit = m_scheduler.schedule(kCheckLimitWhileQuitting, [waiting = m_session, refusal = m_notAnswering] {
        if (const std::shared_ptr<PreparingSession> session = waiting.lock())
            session->refuse(refusal());
    });
}
