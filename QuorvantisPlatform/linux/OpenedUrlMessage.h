// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <optional>

// What a second instance of the application tells the running one over the socket kSocketName in
// a private folder: the URLs it was opened with, in order, each as UTF-8 followed by a line feed,
// at most kMaxBytes in all, ended by the sender shutting down its side of the connection. The
// receiver answers kAcknowledgement, one byte, once it has taken every URL. A message without
// URLs asks the running instance to reopen: a launch without URLs brings the one running back
// instead of starting a second. The whole exchange ends within kTimeLimit.
namespace openedUrlMessage {

inline constexpr const char *kSocketName = "opened-urls.sock";
inline constexpr qsizetype kMaxBytes = 65'536;
inline constexpr char kAcknowledgement = '\x06';
inline constexpr std::chrono::seconds kTimeLimit { 2 };

// A URL holding a line break cannot be one line, and is no URL: it is left out.
QByteArray encode(const QStringList &urls);
// The URLs of a whole message; nothing when it is not UTF-8. Empty lines are skipped.
std::optional<QStringList> decode(const QByteArray &message);

}
