// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUrl>

// Whether `url` names this computer by a loopback address: 127.0.0.1 or ::1, nothing else of
// 127.0.0.0/8 and no name that a resolver could send elsewhere.
inline bool isLoopbackAddress(const QUrl &url)
{
    const QString host = url.host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// Whether `url` names this computer: a loopback address or the name "localhost" (any case). The
// certificate authorities of a service on this computer are trusted for these hosts only.
inline bool isLoopbackHost(const QUrl &url)
{
    return isLoopbackAddress(url) || url.host() == QLatin1String("localhost");
}
