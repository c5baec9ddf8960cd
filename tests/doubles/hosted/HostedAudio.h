// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/doubles/http-stand-in/HttpStandIn.h>

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

class HostedBroker;

// The double's audio resource of the recordings, under the API base: PUT "recordings/<id>/audio"
// stores a WAV after checking its headers, GET "recordings/<id>/audio/metadata" describes it and
// GET "recordings/<id>/audio" serves it. Recordings are told apart by their id in lower case. Every
// value it answers can be changed by the test.
class HostedAudio {
public:
    explicit HostedAudio(const HostedBroker &broker);
    HostedAudio(const HostedAudio &) = delete;
    HostedAudio &operator=(const HostedAudio &) = delete;

    // Takes the uploads; the GETs under "recordings/" come through answerGet().
    void serveOn(HttpStandIn &server, const QByteArray &apiPath);
    // The metadata or the stored audio that GET `request` asks for.
    HttpAnswer answerGet(const HttpStandIn::Request &request) const;

    // The storage state every description gives.
    QString state = QStringLiteral("available");
    // Members replacing those of every description (upload answers included), and members left out.
    QJsonObject metadataOverrides;
    QStringList metadataOmitted;
    // The download's Content-Type.
    QByteArray contentType = "audio/wav";
    // The download's X-Audio-SHA256 instead of the stored file's digest, or no such field at all.
    std::optional<QByteArray> digestHeader;
    bool sendsDigestHeader = true;

    // Stores `wav` as the audio of recording `id`, as an upload would.
    void store(const QString &id, const QByteArray &wav);
    // The audio stored for recording `id`.
    std::optional<QByteArray> stored(const QString &id) const;

private:
    HttpAnswer upload(const HttpStandIn::Request &request);
    HttpAnswer metadata(const HttpStandIn::Request &request) const;
    HttpAnswer download(const HttpStandIn::Request &request) const;
    // The 401 answer to a request without a valid access token.
    std::optional<HttpAnswer> refusedBearer(const HttpStandIn::Request &request) const;
    QJsonObject descriptionOf(const QByteArray &wav) const;

    const HostedBroker &m_broker;
    QByteArray m_apiPath;
    QHash<QString, QByteArray> m_stored;
};
