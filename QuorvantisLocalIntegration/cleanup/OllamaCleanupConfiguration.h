// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// Where and with which model a transcript is cleaned up: an Ollama server on a loopback address.
// Checked every time it is made, since the preferences accept any text.
struct OllamaCleanupConfiguration {
    static constexpr double kMaximumTimeoutSeconds = 120;

    // The API root, always ending in "/api/", with "localhost" written as 127.0.0.1 so that no
    // name is ever resolved.
    QUrl baseURL;
    // Trimmed.
    QString model;
    // Of one request and of its whole transfer: more than 0, at most kMaximumTimeoutSeconds.
    double timeout = 0;

    // Throws OllamaCleanupError::configuration for an address that is not http(s) on localhost,
    // 127.0.0.1 or ::1 without user, password, query or fragment and with a port from 1 to
    // 65535; for a model name that is empty, longer than 256 characters, holds "cloud" in any
    // case, "://" or white space; and for a time-out outside its range.
    static OllamaCleanupConfiguration validated(const QString &baseURL, const QString &model, double timeout);
};
