// SPDX-License-Identifier: GPL-3.0-or-later
#include "OllamaCleanupConfiguration.h"

#include "OllamaCleanupError.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/WhiteSpace.h>

#include <cmath>

namespace {

// Checks a server address, a model name and a timeout and combines them into a configuration,
// throwing the same configuration error whichever of them is unacceptable. The address must name
// this machine over http or https, and it comes out as a base URL whose path ends in "/api/".
constexpr qsizetype kMaximumModelCharacters = 256;

[[noreturn]] void ollamaCleanupConfigurationRefuse()
{
    throw OllamaCleanupError(OllamaCleanupError::Case::configuration);
}

QUrl validatedBase(const QString &text)
{
    QUrl url(trimmedOfUnicodeWhiteSpace(text), QUrl::StrictMode);
    if (!url.isValid())
        ollamaCleanupConfigurationRefuse();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        ollamaCleanupConfigurationRefuse();
    // QUrl gives the host lower-cased and an IPv6 address without its brackets.
    const QString host = url.host();
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1") && host != QLatin1String("::1"))
        ollamaCleanupConfigurationRefuse();
    if (!url.userInfo().isEmpty() || url.authority().contains(QLatin1Char('@')) || url.hasQuery()
        || url.hasFragment())
        ollamaCleanupConfigurationRefuse();
    // QUrl reports -1 when the address names no port, which is acceptable.
    if (url.port() != -1 && (url.port() < 1 || url.port() > 65535))
        ollamaCleanupConfigurationRefuse();

    url.setScheme(scheme);
    // With a numeric address, the connection does not depend on how the name resolves.
    if (host == QLatin1String("localhost"))
        url.setHost(QStringLiteral("127.0.0.1"));
    QString path = url.path();
    // Trailing slashes go first so that "/api/" is recognised as already complete. An empty path,
    // "/", "/api" and "/api/" all become "/api/", while "/x/" becomes "/x/api/".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.endsWith(QLatin1String("/api")))
        path += QLatin1String("/api");
    url.setPath(path + QLatin1Char('/'));
    if (!url.isValid())
        ollamaCleanupConfigurationRefuse();
    return url;
}

QString validatedModel(const QString &text)
{
    const QString model = trimmedOfUnicodeWhiteSpace(text);
    // "cloud" is refused anywhere in the name and in any letter case, even inside a longer word.
    if (model.isEmpty() || exceedsGraphemeCount(model, kMaximumModelCharacters)
        || model.contains(QLatin1String("cloud"), Qt::CaseInsensitive) || model.contains(QLatin1String("://"))
        || containsUnicodeWhiteSpace(model))
        ollamaCleanupConfigurationRefuse();
    return model;
}

} // namespace

OllamaCleanupConfiguration OllamaCleanupConfiguration::validated(const QString &baseURL, const QString &model,
                                                                 double timeout)
{
    // NaN would pass both comparisons, as each is false for it, hence the separate finiteness
    // test.
    if (!std::isfinite(timeout) || timeout <= 0 || timeout > kMaximumTimeoutSeconds)
        ollamaCleanupConfigurationRefuse();
    return {validatedBase(baseURL), validatedModel(model), timeout};
}
