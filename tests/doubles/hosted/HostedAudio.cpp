// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAudio.h"

#include "HostedBroker.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>

namespace {

// Answers uploads, metadata requests and downloads of recordings' audio, keeping each WAV under
// its recording id. Uploads arrive through the route that serveOn registers, while GET requests
// have to be handed to answerGet; both need the API path that serveOn stores, because the id is
// cut out of the request path by its length. Every handler asks the broker about the bearer token
// before it looks at anything else. The description sent after an upload and for metadata is built
// by the same method.
const QByteArray recordingsPath = "recordings/";
const QByteArray audioSuffix = "/audio";
const QByteArray metadataSuffix = "/audio/metadata";
constexpr qsizetype wavHeaderBytes = 44;

QByteArray sha256Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

HttpAnswer notFound()
{
    return HttpAnswer::json(404, R"({"error":"NOT_FOUND"})");
}

} // namespace

HostedAudio::HostedAudio(const HostedBroker &broker)
    : m_broker(broker)
{
}

// The route captures this object, which must therefore outlive any request the server passes to
// it.
void HostedAudio::serveOn(HttpStandIn &server, const QByteArray &apiPath)
{
    m_apiPath = apiPath;
    const QByteArray under = apiPath + recordingsPath;
    server.routeUnder("PUT", under, [this](const HttpStandIn::Request &request) { return upload(request); });
}

HttpAnswer HostedAudio::answerGet(const HttpStandIn::Request &request) const
{
    // The longer suffix is tested here; every other path goes to download, which answers 404
    // unless it ends in "/audio".
    return request.path.endsWith(metadataSuffix) ? metadata(request) : download(request);
}

void HostedAudio::store(const QString &id, const QByteArray &wav)
{
    // Lower-casing here and in stored makes ids match whatever their case; storing the same id
    // again replaces the earlier audio.
    m_stored.insert(id.toLower(), wav);
}

std::optional<QByteArray> HostedAudio::stored(const QString &id) const
{
    const auto found = m_stored.constFind(id.toLower());
    // An empty optional means an unknown id, which differs from audio stored with no bytes.
    return found == m_stored.cend() ? std::nullopt : std::optional<QByteArray>(*found);
}

HttpAnswer HostedAudio::upload(const HttpStandIn::Request &request)
{
    if (const auto refused = refusedBearer(request))
        return *refused;
    const QByteArray id = request.path.mid(m_apiPath.size() + recordingsPath.size());
    if (!id.endsWith(audioSuffix))
        return notFound();
    const QByteArray &wav = request.body;
    // Values are compared exactly: the content type may carry no parameters and the digest must be
    // lower-case hex. A missing header fails like a wrong one, and nothing is stored.
    if (request.headers.value("content-type") != "audio/wav"
        || request.headers.value("content-length") != QByteArray::number(wav.size())
        || request.headers.value("x-audio-sha256") != sha256Hex(wav)
        || request.headers.value("x-audio-retention-consent") != "true")
        return HttpAnswer::json(400, R"({"error":"INVALID_AUDIO"})");
    // The path "recordings/AB-1/audio" below the API path is stored as "ab-1".
    store(QString::fromLatin1(id.chopped(audioSuffix.size())), wav);
    return HttpAnswer::json(200, QJsonDocument(descriptionOf(wav)).toJson(QJsonDocument::Compact));
}

HttpAnswer HostedAudio::metadata(const HttpStandIn::Request &request) const
{
    if (const auto refused = refusedBearer(request))
        return *refused;
    const QByteArray id = request.path.mid(m_apiPath.size() + recordingsPath.size()).chopped(metadataSuffix.size());
    const std::optional<QByteArray> wav = stored(QString::fromLatin1(id));
    if (!wav)
        return notFound();
    return HttpAnswer::json(200, QJsonDocument(descriptionOf(*wav)).toJson(QJsonDocument::Compact));
}

HttpAnswer HostedAudio::download(const HttpStandIn::Request &request) const
{
    if (const auto refused = refusedBearer(request))
        return *refused;
    const QByteArray id = request.path.mid(m_apiPath.size() + recordingsPath.size());
    const std::optional<QByteArray> wav = id.endsWith(audioSuffix) ? stored(QString::fromLatin1(id.chopped(audioSuffix.size())))
                                                                   : std::nullopt;
    if (!wav)
        return notFound();
    HttpAnswer answer{200, {{"Content-Type", contentType}}, *wav};
    // A digestHeader that is set goes out in place of the computed digest, so a test can send one
    // that does not match the body.
    if (sendsDigestHeader)
        answer.headers.append({"X-Audio-SHA256", digestHeader.value_or(sha256Hex(*wav))});
    return answer;
}

// Returns the 401 to send, or nothing when the token is accepted, so callers return early on a
// value.
std::optional<HttpAnswer> HostedAudio::refusedBearer(const HttpStandIn::Request &request) const
{
    const QByteArray authorization = request.headers.value("authorization");
    // Seven is the length of "Bearer " with its space; the scheme's case must match too.
    if (authorization.startsWith("Bearer ") && m_broker.access(authorization.mid(7)) == HostedBroker::Access::valid)
        return std::nullopt;
    return HttpAnswer::json(401, R"({"error":"invalid_token"})");
}

QJsonObject HostedAudio::descriptionOf(const QByteArray &wav) const
{
    // Counts everything after a 44-byte header as samples. At 24000 samples a second of two bytes
    // each, one millisecond takes 48 bytes, so a file of 48044 bytes has 48000 PCM bytes and lasts
    // 1000 ms. The expiry is counted from the moment of the answer, so it moves with each request.
    const qint64 pcmBytes = wav.size() - wavHeaderBytes;
    QJsonObject description{
        {QStringLiteral("state"), state},
        {QStringLiteral("format"), QJsonObject{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                                               {QStringLiteral("sampleRate"), 24000},
                                               {QStringLiteral("channels"), 1},
                                               {QStringLiteral("bitsPerSample"), 16}}},
        {QStringLiteral("byteLength"), qint64(wav.size())},
        {QStringLiteral("pcmBytes"), pcmBytes},
        {QStringLiteral("durationMs"), double(pcmBytes) / 48.0},
        {QStringLiteral("sha256"), QString::fromLatin1(sha256Hex(wav))},
        {QStringLiteral("expiresAt"), QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::ISODate)},
    };
    // Overrides come after the defaults so that they replace them or add new members.
    for (auto member = metadataOverrides.begin(); member != metadataOverrides.end(); ++member)
        description.insert(member.key(), member.value());
    // Removal comes last: a name both overridden and omitted is left out.
    for (const QString &omitted : metadataOmitted)
        description.remove(omitted);
    return description;
}
