// SPDX-License-Identifier: GPL-3.0-or-later
#include "APIBase.h"

#include "ProductError.h"

#include <QuorvantisFoundation/UrlSyntax.h>

#include <arpa/inet.h>

#include <algorithm>

namespace {
using namespace urlSyntax;

// Turns typed text into the two strings an APIBase keeps, or throws. The constructor cuts the text
// at the scheme, the "//" and the first slash; parseAuthority then splits and checks host and
// port, and isPathText checks what follows. The pieces are joined again once those checks pass,
// and the result goes through QUrl's strict parser as a last test. Refusals before that point
// share one message.
ProductError incompleteBase()
{
    return ProductError(QStringLiteral("Enter a complete HTTPS API base, or an HTTP loopback address."));
}

// RFC 3986 path characters: unreserved, sub-delimiters, ':', '@', '/' and complete percent-escapes.
bool isPathText(QStringView path)
{
    static const QString kAllowed = QStringLiteral("!$&'()*+,;=:@/");
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path[i];
        if (c == u'%') {
            // The bounds test comes first so both digits exist before they are read: in "/a%2" the
            // sign is at index 2 of 4 characters, 2 + 2 reaches the size, and the path is refused.
            if (i + 2 >= path.size() || !isHexDigit(path[i + 1]) || !isHexDigit(path[i + 2]))
                return false;
            i += 2;
        } else if (!isUnreserved(c) && !kAllowed.contains(c)) {
            return false;
        }
    }
    return true;
}

bool isIpv6Address(QStringView host)
{
    in6_addr address{};
    return ::inet_pton(AF_INET6, host.toLatin1().constData(), &address) == 1;
}

// Decimal digits naming a port; anything else, or a number past 65535, is no port.
std::optional<int> parsePort(QStringView text)
{
    // Five digits at most keep toInt from overflowing; leading zeros pass, so "00443" gives 443.
    if (text.isEmpty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), isAsciiDigit))
        return std::nullopt;
    const int port = text.toInt();
    if (port > 65535)
        return std::nullopt;
    return port;
}

struct Authority {
    QString host;
    bool bracketed = false;
    std::optional<int> port;
};

Authority parseAuthority(QStringView authority)
{
    if (authority.contains(u'@'))
        throw incompleteBase();   // user information, even an empty one
    Authority parsed;
    QStringView rest;
    if (authority.startsWith(u'[')) {
        const qsizetype close = authority.indexOf(u']');
        if (close < 0)
            throw incompleteBase();
        parsed.host = authority.mid(1, close - 1).toString();
        parsed.bracketed = true;
        if (!isIpv6Address(parsed.host))
            throw incompleteBase();
        rest = authority.mid(close + 1);
        if (!rest.isEmpty() && !rest.startsWith(u':'))
            throw incompleteBase();
    } else {
        // Without a colon the index is -1, and left(-1) returns the whole view. An IPv6 address
        // typed without brackets fails: "::1" leaves an empty host.
        const qsizetype colon = authority.indexOf(u':');
        parsed.host = authority.left(colon).toString();
        rest = colon < 0 ? QStringView() : authority.mid(colon);
        if (parsed.host.isEmpty() || !std::all_of(parsed.host.cbegin(), parsed.host.cend(), isUnreserved))
            throw incompleteBase();
    }
    // A colon with nothing after it still counts as a port, so "localhost:" is refused, not read
    // as having none.
    if (!rest.isEmpty()) {
        parsed.port = parsePort(rest.mid(1));
        if (!parsed.port)
            throw incompleteBase();
    }
    parsed.host = parsed.host.toLower();
    return parsed;
}

// Compares spelling, not addresses: a longer form of ::1 is a valid IPv6 host but does not count
// as loopback. Expects the lower-case host that parseAuthority returns.
bool isLoopbackName(const QString &host)
{
    return host == u"localhost" || host == u"127.0.0.1" || host == u"::1";
}
}

APIBase::APIBase(const QString &text)
{
    const QString trimmed = text.trimmed();

    const qsizetype colon = trimmed.indexOf(u':');
    if (colon < 0 || !isSchemeText(QStringView(trimmed).left(colon)))
        throw incompleteBase();
    const QString scheme = trimmed.left(colon).toLower();
    const QStringView afterScheme = QStringView(trimmed).mid(colon + 1);
    if (!afterScheme.startsWith(u"//"))
        throw incompleteBase();   // no authority, so no host

    const QStringView hierarchy = afterScheme.mid(2);
    if (hierarchy.contains(u'?') || hierarchy.contains(u'#'))
        throw incompleteBase();   // a query or a fragment, even an empty one
    const qsizetype slash = hierarchy.indexOf(u'/');
    const Authority authority = parseAuthority(slash < 0 ? hierarchy : hierarchy.left(slash));
    QString path = slash < 0 ? QString() : hierarchy.mid(slash).toString();
    if (!isPathText(path))
        throw incompleteBase();

    // Schemes other than http and https are refused here too, since neither condition holds for
    // them.
    const bool secure = scheme == u"https";
    if (!secure && !(scheme == u"http" && isLoopbackName(authority.host)))
        throw incompleteBase();

    // Makes a base typed with and without its final slash compare equal; an empty path becomes
    // "/".
    if (!path.endsWith(u'/'))
        path.append(u'/');
    const QString host = authority.bracketed ? QStringLiteral("[%1]").arg(authority.host) : authority.host;
    const QString port = authority.port ? QStringLiteral(":%1").arg(*authority.port) : QString();
    m_absoluteString = scheme + QStringLiteral("://") + host + port + path;
    if (!url().isValid())
        throw ProductError(QStringLiteral("The API base is invalid."));
    // Writing the default port out gives one key for both spellings: http on localhost ends in
    // ":80" whether or not the port was typed.
    m_credentialAuthority = QStringLiteral("%1://%2:%3")
                                .arg(scheme, authority.host)
                                .arg(authority.port.value_or(secure ? 443 : 80));
}
