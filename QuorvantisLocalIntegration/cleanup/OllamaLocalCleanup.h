// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OllamaCleanupConfiguration.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

#include <memory>

class HttpClient;
class Scheduler;

// Sends one transcript to a loopback Ollama server for punctuation and disfluency clean-up,
// after the server has proved that the model is a local GGUF model: only the model name ever
// reaches a server that runs it remotely. Serves one enhance() call; lives on the thread of its
// scheduler, which must outlive it.
class OllamaLocalCleanup final : public std::enable_shared_from_this<OllamaLocalCleanup> {
public:
    static constexpr qsizetype kMaximumTranscriptBytes = 131072;
    static constexpr qint64 kMaximumReplyBytes = 524288;

    static std::shared_ptr<OllamaLocalCleanup> create(OllamaCleanupConfiguration configuration, Scheduler &scheduler);
    ~OllamaLocalCleanup();

    const OllamaCleanupConfiguration &configuration() const { return m_configuration; }

    // The edited transcript. Throws OllamaCleanupError, HttpTransferError when the server cannot be
    // reached in time, JsonError for a reply that is not JSON, and CancellationError after
    // invalidateAndCancel(). The client is closed afterwards, whatever the outcome.
    QCoro::Task<QString> enhance(QString transcript);

    // For the owner when the capture is cancelled: a running enhance() ends in CancellationError
    // and no later one is made.
    void invalidateAndCancel();

private:
    OllamaLocalCleanup(OllamaCleanupConfiguration configuration, Scheduler &scheduler);

    QCoro::Task<QJsonObject> post(const QString &endpoint, QJsonObject body);

    const OllamaCleanupConfiguration m_configuration;
    std::unique_ptr<HttpClient> m_client;
};
