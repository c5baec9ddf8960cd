// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OpenedUrlMessage.h"

#include <QString>
#include <QStringList>

#include <chrono>

// How a hand-over to the instance listening in a folder ended.
enum class OpenedUrlHandOver {
    // The listener took the message.
    acknowledged,
    // Nobody listens there: no socket, the connection refused, or the listener closed the
    // connection without an acknowledgement. Told at once.
    nobodyListens,
    // A listener took the connection but did not answer within the time limit (a stopped or busy
    // process); the message may still reach it later.
    unanswered,
};

// Hands `urls` to the instance listening in `folder` (see OpenedUrlListener), or with none asks it
// to reopen, and waits for its acknowledgement within `timeLimit`; blocks the caller meanwhile, so
// a second instance calls it before its event loop runs.
OpenedUrlHandOver forwardOpenedUrls(const QString &folder, const QStringList &urls,
                                    std::chrono::milliseconds timeLimit = openedUrlMessage::kTimeLimit);
