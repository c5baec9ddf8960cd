// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>

// One finished transcription as the engine keeps it in its recent list.
struct TranscriptionResult {
    QUuid id = QUuid::createUuid();
    QString rawText;
    std::optional<QString> processedText;
    QDateTime timestamp;
    // The project the text was finished for; never set on the provider road.
    std::optional<QString> projectId = std::nullopt;
    std::optional<QString> projectName = std::nullopt;
    std::optional<QString> captureID;
    std::optional<QUrl> audioURL;

    const QString &displayText() const { return processedText ? *processedText : rawText; }
    bool operator==(const TranscriptionResult &) const = default;
};
