// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreparingProvider.h"

#include "StartCheckGroup.h"
#include "StorageProbe.h"

#include <QuorvantisProduct/model/ProductError.h>

namespace {

// The looks at the files' storage; none while the pool is full, whose refusal ends the start.
QList<QFuture<void>> askStorage(const QList<PreparingProvider::CheckedFile> &files, StartCheckGroup &checks,
                                const std::exception_ptr &refusalWhileFull)
{
    QList<QFuture<void>> answers;
    if (refusalWhileFull)
        return answers;
    answers.reserve(files.size());
    for (const PreparingProvider::CheckedFile &file : files)
        answers.append(storage_probe::answered(file.path, checks));
    return answers;
}

// The sentence of the first file whose storage has not answered; the first file's when all did
// and only the checks themselves did not end.
std::function<std::exception_ptr()> notAnswering(const QList<PreparingProvider::CheckedFile> &files,
                                                 const QList<QFuture<void>> &answers)
{
    return [files, answers] {
        QString sentence = files.isEmpty() ? QString() : files.front().notAnswering;
        for (qsizetype index = 0; index < answers.size(); ++index) {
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
    , m_refusalWhileFull(startCheckPool().refusalWhileFull())
    , m_checks(std::make_shared<StartCheckGroup>())
    , m_answers(askStorage(m_files, *m_checks, m_refusalWhileFull))
    , m_scheduler(checks.scheduler)
    , m_prepared(SharedTask(prepare(m_answers, std::move(checks.prepare), m_checks, m_refusalWhileFull)).future())
    , m_notAnswering(notAnswering(m_files, m_answers))
{
}

PreparingProvider::~PreparingProvider()
{
    m_checks->giveUp(m_notAnswering());
}

QCoro::Task<std::shared_ptr<RecordingTranscriptionProvider>>
PreparingProvider::prepare(QList<QFuture<void>> answers, Preparation preparation, std::shared_ptr<StartCheckGroup> checks,
                           std::exception_ptr refusalWhileFull)
{
    // So many checks hang on storage that stopped answering that this start is refused at once.
    if (refusalWhileFull)
        std::rethrow_exception(refusalWhileFull);
    // Storage that does not answer keeps the checks from taking a thread of their own.
    for (const QFuture<void> &answer : std::as_const(answers)) {
        const SharedTask<void> answered(answer);
        co_await answered;
    }
    const SharedTask<std::shared_ptr<RecordingTranscriptionProvider>> made(checks->run(std::move(preparation)));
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
                               {.scheduler = m_scheduler, .duration = kCheckLimit, .refusal = m_notAnswering,
                                .checks = m_checks});
    m_session = session;
    m_verdict = session->verdict();
    return session;
}

void PreparingProvider::limitForQuit()
{
    if (const std::shared_ptr<PreparingSession> session = m_session.lock())
        session->limitForQuit(kCheckLimitWhileQuitting);
}
