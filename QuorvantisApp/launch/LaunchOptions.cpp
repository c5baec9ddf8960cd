// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchOptions.h"

#include <QUrl>

namespace {
// The argument after the first `flag`, when there is one.
std::optional<QString> valueOf(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

QStringList openedURLsOf(const QStringList &arguments)
{
    const QStringList flagsWithValue { QStringLiteral("--preview-appearance"), QStringLiteral("--preview-state") };
    QStringList urls;
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        if (flagsWithValue.contains(argument)) {
            ++at;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        if (!argument.startsWith(QLatin1Char('-')) && url.isValid() && !url.isRelative())
            urls.append(argument);
    }
    return urls;
}
} // namespace

LaunchOptions LaunchOptions::from(const QStringList &arguments)
{
    LaunchOptions options;
    options.checksUI = arguments.contains(QStringLiteral("--check-ui"));
    options.isPreview = options.checksUI || arguments.contains(QStringLiteral("--preview"));
    if (options.isPreview) {
        if (const std::optional<QString> appearance = valueOf(arguments, QStringLiteral("--preview-appearance")))
            options.previewAppearance = appAppearanceFromString(*appearance);
        options.isSmall = arguments.contains(QStringLiteral("--small"));
    }
    options.previewState = valueOf(arguments, QStringLiteral("--preview-state"));
    options.openedURLs = openedURLsOf(arguments);
    return options;
}

QSize LaunchOptions::windowContentSize() const
{
    return isSmall ? QSize(800, 520) : QSize(1000, 640);
}
