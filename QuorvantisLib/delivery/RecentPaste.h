// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingSubmission.h"

#include <QuorvantisFoundation/Clock.h>

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Whether a delivered or offered text reached its target; stored as its case name.
enum class RecentPasteDeliveryStatus {
    confirmed, // seen in the target's focused field
    unconfirmed, // the keystroke was posted, but arrival could be neither confirmed nor refuted
    notDelivered, // the text did not reach the target
};

QString toString(RecentPasteDeliveryStatus status);
// The exact case name only: any other spelling or letter case is no value.
std::optional<RecentPasteDeliveryStatus> recentPasteDeliveryStatusFromString(const QString &rawValue);
QJsonValue toJson(RecentPasteDeliveryStatus status);
// Throws JsonError for anything but one of the three raw strings.
RecentPasteDeliveryStatus recentPasteDeliveryStatusFromJson(const QJsonValue &value);

// One entry of the engine's delivery history: what went where, and whether it arrived. Never changed
// once made.
struct RecentPaste {
    static constexpr qsizetype kLimit = 50;

    // What a delivery knows when it makes the record; the record adds its identity and time.
    struct Details {
        QString text;
        std::optional<QString> bundleIdentifier;
        QString appName;
        QString location; // "Focused field", "Clipboard only" or empty
        QString status;
        bool verified = false;
        std::optional<QString> captureID;
        // Absent: confirmed when verified, else unconfirmed.
        std::optional<RecentPasteDeliveryStatus> deliveryStatus;
        std::optional<RecordingSubmission> submission;
    };

    // A fresh random id and the clock's current time.
    static RecentPaste make(Details details, const Clock &clock);

    QUuid id;
    QString text;
    std::optional<QString> bundleIdentifier;
    QString appName;
    QString location;
    QDateTime timestamp;
    QString status;
    bool verified = false;
    std::optional<QString> captureID;
    RecentPasteDeliveryStatus deliveryStatus = RecentPasteDeliveryStatus::unconfirmed;
    std::optional<RecordingSubmission> submission;

    bool operator==(const RecentPaste &) const = default;
};

// Puts `paste` first and drops the oldest record once the list holds more than the limit.
void prependRecentPaste(QList<RecentPaste> &pastes, RecentPaste paste);
