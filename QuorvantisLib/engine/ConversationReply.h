// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QUuid>

// The answer to a question the user spoke instead of dictating; every reply has an id of its own.
struct ConversationReply {
    QUuid id = QUuid::createUuid();
    QString question;
    QString answer;
    QDateTime timestamp;

    bool operator==(const ConversationReply &) const = default;
};
