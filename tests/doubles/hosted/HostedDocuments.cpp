// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedDocuments.h"

#include "HostedClients.h"

namespace HostedDocuments {

// Builds the JSON documents that the double serves by default, each from fixed values and the
// arguments given. The functions keep no state and return a new object per call, so a caller can
// change its copy without affecting later ones. Names repeated within and across the documents
// have to agree, as a default must name an entry that is listed. The sign-in configuration takes
// its client and scopes from the same definitions the broker checks against.
QJsonObject authConfiguration(const QString &origin, const QString &apiBase, const QString &clientId)
{
    const std::optional<HostedClient> client = HostedClient::registered(clientId);
    if (!client)
        return {};
    return QJsonObject{
        {QStringLiteral("authProtocol"), HostedProtocol::brokerProtocol},
        {QStringLiteral("issuer"), origin + QStringLiteral("/api/auth")},
        {QStringLiteral("apiBase"), apiBase},
        {QStringLiteral("clientId"), client->clientId},
        {QStringLiteral("authorizationEndpoint"), origin + QStringLiteral("/authorize")},
        {QStringLiteral("tokenEndpoint"), origin + QStringLiteral("/token")},
        {QStringLiteral("revocationEndpoint"), origin + QStringLiteral("/revoke")},
        {QStringLiteral("logoutEndpoint"), origin + QStringLiteral("/logout")},
        {QStringLiteral("scopes"), QJsonArray::fromStringList(HostedProtocol::scopes)},
        {QStringLiteral("callbackURI"), client->callbackUri},
        {QStringLiteral("callbackScheme"), client->callbackScheme},
        {QStringLiteral("supportedMethods"), QJsonArray{QStringLiteral("google"), QStringLiteral("password")}},
    };
}

QJsonObject protocol()
{
    // The double uses this object both for its default version document and, separately, for the
    // account bootstrap answer, so a change here shows in both.
    return QJsonObject{
        {QStringLiteral("wireVersion"), QStringLiteral("1.0")},
        {QStringLiteral("capabilities"),
         QJsonArray{QStringLiteral("version-negotiation"), QStringLiteral("pcm-s16le-24000-mono"),
                    QStringLiteral("audio-ack"), QStringLiteral("session-authorize"),
                    QStringLiteral("provider-selection"), QStringLiteral("origin-station"),
                    QStringLiteral("origin-device-id"), QStringLiteral("saved-audio-retry"),
                    QStringLiteral("saved-audio-file-transcription"), QStringLiteral("saved-audio-retranscribe")}},
    };
}

QJsonObject providers()
{
    // "live-1" appears in the model list, as the default and in the details; rename all three
    // together. The format, signed 16-bit PCM at 24000 Hz with one channel, is the one that
    // protocol() announces as "pcm-s16le-24000-mono".
    const QJsonObject live{
        {QStringLiteral("id"), QStringLiteral("stream-one")},
        {QStringLiteral("name"), QStringLiteral("Stream One")},
        {QStringLiteral("ready"), true},
        {QStringLiteral("execution"), QStringLiteral("hosted")},
        {QStringLiteral("cancellation"), true},
        {QStringLiteral("requiresAccount"), true},
        {QStringLiteral("models"), QJsonArray{QStringLiteral("live-1")}},
        {QStringLiteral("defaultModel"), QStringLiteral("live-1")},
        {QStringLiteral("modelDetails"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("live-1")},
                                {QStringLiteral("name"), QStringLiteral("Live one")},
                                {QStringLiteral("task"), QStringLiteral("transcription")}}}},
        {QStringLiteral("transcriptionMode"), QStringLiteral("realtime")},
        {QStringLiteral("formats"),
         QJsonArray{QJsonObject{{QStringLiteral("encoding"), QStringLiteral("pcm_s16le")},
                                {QStringLiteral("sampleRateHz"), 24000},
                                {QStringLiteral("channels"), 1}}}},
        {QStringLiteral("interim"), true},
        {QStringLiteral("languageSelection"), true},
    };
    // This entry is told apart from the live one by its mode, "file" instead of "realtime". It has
    // no formats, interim or language members, so a reader of the catalog meets an entry without
    // them.
    const QJsonObject file{
        {QStringLiteral("id"), QStringLiteral("file-one")},
        {QStringLiteral("name"), QStringLiteral("File One")},
        {QStringLiteral("ready"), true},
        {QStringLiteral("models"), QJsonArray{QStringLiteral("file-1")}},
        {QStringLiteral("defaultModel"), QStringLiteral("file-1")},
        {QStringLiteral("modelDetails"),
         QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("file-1")},
                                {QStringLiteral("name"), QStringLiteral("File one")},
                                {QStringLiteral("task"), QStringLiteral("transcription")}}}},
        {QStringLiteral("transcriptionMode"), QStringLiteral("file")},
    };
    // Each of the two sections has its own default, which must be the id of a provider in that
    // same section: "stream-one" for the live list, "file-one" for saved audio.
    return QJsonObject{
        {QStringLiteral("defaultProvider"), QStringLiteral("stream-one")},
        {QStringLiteral("providers"), QJsonArray{live}},
        {QStringLiteral("savedAudio"),
         QJsonObject{{QStringLiteral("defaultProvider"), QStringLiteral("file-one")},
                     {QStringLiteral("finishTimeoutMs"), 120000},
                     {QStringLiteral("providers"), QJsonArray{file}}}},
    };
}

QJsonObject usage()
{
    // The amounts add up: 3600000 allowed, less 600000 used and 0 reserved, leaves 3000000
    // remaining, that is 60, 10 and 50 minutes. Nothing computes the last figure, so a test that
    // changes one amount has to adjust the others itself.
    return QJsonObject{
        {QStringLiteral("planName"), QStringLiteral("Test plan")},
        {QStringLiteral("source"), QStringLiteral("paid")},
        {QStringLiteral("periodEnd"), QStringLiteral("2026-12-31T00:00:00Z")},
        {QStringLiteral("allowanceMs"), 3600000},
        {QStringLiteral("usedMs"), 600000},
        {QStringLiteral("reservedMs"), 0},
        {QStringLiteral("remainingMs"), 3000000},
    };
}

} // namespace HostedDocuments
