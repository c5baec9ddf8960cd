// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// A validated hosted API base: HTTPS to any host, or plain HTTP only to "localhost", "127.0.0.1"
// or "::1". Credentials, caches and Libraries are bound to one service through
// `credentialAuthority`.
class APIBase {
public:
    // Parses what the user typed, white space around it ignored. Refuses, with ProductError, a
    // text that is not an absolute http(s) URL with a host, or one that carries user information,
    // a query or a fragment (even an empty one). A host is ASCII letters, digits, '-', '.', '_'
    // and '~' (no percent-encoding), or an IPv6 address in brackets; a port is 0 to 65535.
    explicit APIBase(const QString &text);

    // The base with a lower-case scheme and host, the port as given, and a path ending in "/".
    // The path keeps its percent-encoding exactly as typed.
    const QString &absoluteString() const { return m_absoluteString; }
    QUrl url() const { return QUrl(m_absoluteString, QUrl::StrictMode); }
    // scheme + "://" + host + ":" + port, the port always written out (443 or 80 when none was
    // given) and an IPv6 host without brackets.
    const QString &credentialAuthority() const { return m_credentialAuthority; }

    bool operator==(const APIBase &) const = default;

private:
    QString m_absoluteString;
    QString m_credentialAuthority;
};
