// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchOptions.h"

namespace {
// The argument after the first `flag`, when there is one.
std::optional<QString> valueOf(const QStringList &arguments, const QString &flag)
{
    const qsizetype at = arguments.indexOf(flag);
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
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
    return options;
}

QSize LaunchOptions::windowContentSize() const
{
    return isSmall ? QSize(800, 520) : QSize(1000, 640);
}
