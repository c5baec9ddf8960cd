// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModelInstallState.h"

#include <utility>

ModelInstallState::ModelInstallState(Case stateCase, QString id, QString text, qint64 received, qint64 total)
    : m_case(stateCase)
    , m_id(std::move(id))
    , m_text(std::move(text))
    , m_received(received)
    , m_total(total)
{
}

ModelInstallState ModelInstallState::downloading(const QString &id, qint64 received, qint64 total)
{
    return ModelInstallState(Case::downloading, id, {}, received, total);
}

ModelInstallState ModelInstallState::verifying(const QString &id)
{
    return ModelInstallState(Case::verifying, id, {});
}

ModelInstallState ModelInstallState::installed(const QString &id, const QString &path)
{
    return ModelInstallState(Case::installed, id, path);
}

ModelInstallState ModelInstallState::failed(const QString &message)
{
    return ModelInstallState(Case::failed, {}, message);
}

std::optional<QString> ModelInstallState::modelID() const
{
    if (m_case == Case::failed || m_case == Case::idle)
        return std::nullopt;
    return m_id;
}
