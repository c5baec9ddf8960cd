// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedRecordings.h"

#include "HostedBroker.h"

#include <QJsonDocument>
#include <QUrl>

namespace {

// Keeps recordings in memory and answers requests to read, list, retitle and delete them. Requests
// on one recording first take the id from the path, then check the bearer token with the broker,
// and only then touch m_recordings, which is keyed by lower-case id. A read may also play one step
// of a title script, which changes the stored recording itself, so later lists and lookups show
// the new title state. Scripts live in their own table under the same key and may be set before or
// after the recording is stored.
const QByteArray hostedRecordingsPath = "recordings/";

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

// Only a reference to the broker is kept, so it must outlive this object.
HostedRecordings::HostedRecordings(const HostedBroker &broker)
    : m_broker(broker)
{
}

void HostedRecordings::store(const Recording &recording)
{
    // Replacing a recording leaves its title script and the count of its answered GETs as they
    // were.
    m_recordings.insert(recording.id.toLower(), recording);
}

std::optional<HostedRecordings::Recording> HostedRecordings::stored(const QString &id) const
{
    const auto found = m_recordings.constFind(id.toLower());
    return found == m_recordings.cend() ? std::nullopt : std::optional<Recording>(*found);
}

// Slashes are looked for before decoding, so "a%2Fb" is the single id "a/b" while "a/b" gives
// none. The letter case is kept; callers lower it for the lookup.
std::optional<QString> HostedRecordings::idOf(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    const QByteArray id = request.path.mid(apiPath.size() + hostedRecordingsPath.size());
    if (id.isEmpty() || id.contains('/'))
        return std::nullopt;
    return QUrl::fromPercentEncoding(id);
}

bool HostedRecordings::authorized(const HttpStandIn::Request &request) const
{
    const QByteArray authorization = request.headers.value("authorization");
    // "Bearer " is 7 bytes long, so mid(7) is the token alone. A missing header reads as empty and
    // fails the prefix test.
    return authorization.startsWith("Bearer ") && m_broker.access(authorization.mid(7)) == HostedBroker::Access::valid;
}

HttpAnswer HostedRecordings::found(const Recording &recording)
{
    return HttpAnswer::json(200, QJsonDocument(QJsonObject{{QStringLiteral("recording"), recording.toJson()}})
                                     .toJson(QJsonDocument::Compact));
}

void HostedRecordings::scriptTitle(const QString &id, const TitleScript &script)
{
    // Scripting the same id again starts over with a count of 0.
    m_titleScripts.insert(id.toLower(), {script, 0});
}

void HostedRecordings::advanceTitleScript(Recording &recording)
{
    const auto found = m_titleScripts.find(recording.id.toLower());
    if (found == m_titleScripts.end())
        return;
    const auto &[script, answered] = *found;
    // With polls at 2, the counts 0 and 1 answer the waiting state and the third GET, at count 2,
    // answers the final one.
    if (answered < script.polls) {
        recording.titleState = script.waiting;
    } else {
        recording.titleState = script.state;
        // Written again at each later GET, so a title set by PATCH in between gives way to the
        // script's.
        if (script.state == u"generated")
            recording.title = script.title;
    }
    // The name answered above refers to this same counter, so it may only grow after the
    // comparison.
    ++found->second;
}

std::optional<HttpAnswer> HostedRecordings::answerGet(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    const std::optional<QString> id = idOf(request, apiPath);
    if (!id)
        return std::nullopt;
    if (!authorized(request))
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    // Placed before the lookup: the fixed answer also serves unknown ids and does not advance a
    // title script.
    if (answer)
        return *answer;
    const auto recording = m_recordings.find(id->toLower());
    if (recording == m_recordings.end())
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    // Must come before the answer is built, so that this GET already shows the step it caused.
    advanceTitleScript(*recording);
    return found(*recording);
}

HttpAnswer HostedRecordings::answerList(const HttpStandIn::Request &request) const
{
    QList<HostedListPages::Entry> entries;
    entries.reserve(m_recordings.size());
    for (const Recording &recording : m_recordings)
        entries.append({recording.createdAt, recording.id});
    // Listing reads the copies as they stand and advances no title script.
    return pages.answer(request, std::move(entries), [this](const QString &id) { return m_recordings.value(id.toLower()).toJson(); });
}

std::optional<HttpAnswer> HostedRecordings::answerPatch(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    const std::optional<QString> id = idOf(request, apiPath);
    if (!id)
        return std::nullopt;
    // Noted before the token, body and id are checked, so refused writes are listed too.
    m_titleWrites.append(request.path);
    if (!authorized(request))
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    // An empty string is accepted as a title; only a missing or non-string one is refused.
    if (!body.isObject() || !body.object().value(QStringLiteral("title")).isString())
        return HttpAnswer::json(400, R"({"error":"INVALID_TITLE"})");
    const auto recording = m_recordings.find(id->toLower());
    if (recording == m_recordings.end())
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    recording->title = body.object().value(QStringLiteral("title")).toString();
    return found(*recording);
}

std::optional<HttpAnswer> HostedRecordings::answerDelete(const HttpStandIn::Request &request, const QByteArray &apiPath)
{
    const std::optional<QString> id = idOf(request, apiPath);
    if (!id)
        return std::nullopt;
    if (!authorized(request))
        return HttpAnswer::json(401, R"({"error":"invalid_token"})");
    if (m_recordings.remove(id->toLower()) == 0)
        return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
    // Without this, a recording stored later under the same id would carry on with the old script.
    m_titleScripts.remove(id->toLower());
    return HttpAnswer{204, {}, {}};
}
