// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedRecordings.h"

#include "HostedBroker.h"

#include <QJsonDocument>

namespace {

const QByteArray recordingsPath = "recordings/";

} // namespace

QJsonObject HostedRecordings::Recording::toJson() const
{
    QJsonObject object{
        {QStringLiteral("id"), id},
        {QStringLiteral("title"), title},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("durationMs"), durationMs},
        {QStringLiteral("transcript"), transcript},
    };
    if (!titleState.isEmpty())
        object.insert(QStringLiteral("titleState"), titleState);
    if (!provenance.isEmpty())
        object.insert(QStringLiteral("provenance"), provenance);
    if (!transcriptionRevision.isEmpty())
        object.insert(QStringLiteral("transcriptionRevision"), transcriptionRevision);
    return object;
}

HostedRecordings::HostedRecordings(const HostedBroker &broker)
    : m_broker(broker)
{
}

void HostedRecordings::store(const Recording &recording)
{
    m_recordings.insert(recording.id.toLower(), recording);
}

std::optional<HostedRecordings::Recording> HostedRecordings::stored(const QString &id) const
{
    const auto found = m_recordings.constFind(id.toLower());
    return found == m_recordings.cend() ? std::nullopt : std::optional<Recording>(*found);
}

std::optional<HttpAnswer> HostedRecordings::answerGet(const HttpStandIn::Request &request, const QByteArray &apiPath) const
{
    const QByteArray id = request.path.mid(apiPath.size() + recordingsPath.size());
    if (id.isEmpty() || id.contains('/'))
        return std::nullopt;
    const QByteArray authorization = request.headers.value("authorization");
    if (!authorization.startsWith("Bearer ") || m_broker.access(authorization.mid(7)) != HostedBroker::Access::valid)
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    if (answer)
        return *answer;
    const std::optional<Recording> recording = stored(QString::fromLatin1(id));
    if (!recording)
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("recording"), recording->toJson()}})
                                     .toJson(QJsonDocument::Compact));
}
