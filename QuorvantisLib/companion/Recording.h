// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One recording as the companion program stores and prints it, with what a list of recordings
// shows of it. Texts compare by canonical equivalence; "characters" are grapheme clusters.
struct Recording {
    QString id;
    std::optional<QString> audioPath {};
    QString rawText {};
    std::optional<QString> processedText {};
    QString processingMode = QStringLiteral("raw"); // the companion's word; only "enhanced" means anything here
    std::optional<QString> modelUsed {};
    std::optional<QString> enhancementModel {};
    qint64 durationMs = 0;
    std::optional<QString> language {};
    QStringList tags {};
    std::optional<QString> projectId {};
    std::optional<QString> machineId {};
    QString createdAt {}; // as the companion wrote it

    // Optional fields are written only when present; "tags" always, also when empty.
    QJsonObject toJson() const;
    // "id" is required; a null or missing key reads as its default; a value of the wrong type
    // anywhere fails the whole record. Throws JsonError.
    static Recording fromJson(const QJsonObject &object);

    // The processed text when it holds more than white space (as it stands), else the raw text.
    QString displayText() const;
    // The display text on one line, trimmed, at most 140 characters and "…"; "No transcript"
    // when nothing is left.
    QString snippet() const;
    bool isEnhanced() const;
    double durationSeconds() const;
    // Whole seconds, halves away from zero: "59s" below a minute, else "1:00", "62:05".
    QString durationLabel() const;
    std::optional<QDateTime> createdDate() const;

    // The instant a companion timestamp names, in UTC: an internet date-time with or without
    // fractional seconds, the same with a space for the "T" and an offset of hours and optional
    // minutes, or "yyyy-MM-dd HH:mm:ss" read as UTC. Nothing for any other text.
    static std::optional<QDateTime> parseDate(const QString &text);

    bool operator==(const Recording &other) const;
};
