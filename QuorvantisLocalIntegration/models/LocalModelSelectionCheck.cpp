// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalModelSelectionCheck.h"

#include "LocalModelInstaller.h"
#include "ModelFilePool.h"

#include <QuorvantisFoundation/BlockingPool.h>

#include <QPointer>

#include <qcorofuture.h>

#include <utility>

LocalModelSelectionCheck::LocalModelSelectionCheck(Verify verify, QObject *parent)
    : QObject(parent)
    , m_verify(verify ? std::move(verify) : Verify(&LocalModelInstaller::verify))
    , m_generation(QUuid::createUuid())
{
}

LocalModelSelectionCheck::~LocalModelSelectionCheck()
{
    cancelWorker();
}

LocalModelSelectionCheck::State LocalModelSelectionCheck::state(const LocalModelDownload &model, const QString &path) const
{
    if (m_result && m_result->modelID == model.id && m_result->path == path)
        return m_result->state;
    return State::checking;
}

void LocalModelSelectionCheck::setResult(const std::optional<Result> &result)
{
    if (m_result == result)
        return;
    m_result = result;
    Q_EMIT resultChanged();
}

void LocalModelSelectionCheck::cancelWorker()
{
    if (m_worker)
        m_worker->cancel();
    m_worker.reset();
}

QCoro::Task<void> LocalModelSelectionCheck::refresh(std::optional<LocalModelDownload> model, QString path,
                                                    CancellationToken cancellation)
{
    cancelWorker();
    const QUuid generation = QUuid::createUuid();
    m_generation = generation;
    if (!model || path.isEmpty()) {
        setResult(std::nullopt);
        co_return;
    }
    setResult(Result{model->id, path, State::checking});
    m_worker.emplace();
    CancellationSource worker = *m_worker;
    CancellationRegistration forwarded = cancellation.onCancel([worker]() mutable { worker.cancel(); });
    const CancellationToken token = worker.token();
    const QFuture<bool> answered = modelFilePool().run([verify = m_verify, path, model = *model, token] {
        if (token.isCancelled())
            return false;
        try {
            verify(path, model, token);
        } catch (...) {
            return false;
        }
        return !token.isCancelled();
    });
    const QPointer<LocalModelSelectionCheck> self = this;
    const bool ready = co_await answered;
    forwarded.reset();
    if (!self || self->m_generation != generation)
        co_return;
    m_worker.reset();
    if (cancellation.isCancelled())
        setResult(std::nullopt);
    else
        setResult(Result{model->id, path, ready ? State::ready : State::needsRepair});
}
