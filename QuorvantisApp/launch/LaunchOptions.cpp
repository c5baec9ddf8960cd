// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchOptions.h"

#include <QUrl>

namespace {
// The argument after the first `flag`, when there is one.
std::optional<QString> valueOf(const QStringList &arguments, const QString &flag)
{
    // The first occurrence decides: `--preview-state a --preview-state b` gives a. What follows
    // the flag is returned as it stands, with no check of its form.
    const qsizetype at = arguments.indexOf(flag);
    // indexOf gives -1 for an absent flag. A flag in last place has no value either: at index 2 of
    // 3 arguments, 2 + 1 >= 3 holds and at() is not reached.
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1);
}

QStringList openedURLsOf(const QStringList &arguments)
{
    // Each flag read through valueOf belongs in this list; a value left out of it could read as an
    // absolute URL and be opened.
    const QStringList flagsWithValue { QStringLiteral("--preview-appearance"), QStringLiteral("--preview-state") };
    QStringList urls;
    // Index 0 is the program's name, so the scan starts at 1.
    for (qsizetype at = 1; at < arguments.size(); ++at) {
        const QString &argument = arguments.at(at);
        if (flagsWithValue.contains(argument)) {
            // Together with the loop's own step this passes over the flag and its value. When the
            // flag is last, the index simply ends beyond the size and the loop stops.
            ++at;
            continue;
        }
        const QUrl url(argument, QUrl::StrictMode);
        // An argument without a scheme, such as `notes.txt`, is a relative URL and is dropped. The
        // argument's own text is kept, not QUrl's rendering of it.
        if (!argument.startsWith(QLatin1Char('-')) && url.isValid() && !url.isRelative())
            urls.append(argument);
    }
    return urls;
}
} // namespace

LaunchOptions LaunchOptions::from(const QStringList &arguments)
{
    LaunchOptions options;
    options.printsHelp = arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"));
    options.printsVersion = arguments.contains(QStringLiteral("--version"));
    options.checksUI = arguments.contains(QStringLiteral("--check-ui"));
    // Needs checksUI, so it is worked out after it, and the block below depends on it in turn.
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

QString LaunchOptions::usage()
{
    // Listing an option here does not make it work: from() reads some of these, while others, such
    // as --output-dir, are not parsed by it.
    return QStringLiteral(
        "Usage: quorvantis-app [OPTION...] [URL...]\n"
        "Records your voice, transcribes it on this computer or with the hosted service, and pastes the\n"
        "text into the application in front. A second start brings the running one forward; URLs are\n"
        "handed to it (the sign-in's return).\n"
        "\n"
        "Options:\n"
        "  -h, --help                     Show this help and exit.\n"
        "      --version                  Show the version and exit.\n"
        "      --preview                  Show the windows over sample data; nothing is saved.\n"
        "      --preview-appearance MODE  With --preview: system, light or dark.\n"
        "      --small                    With --preview: the smallest main window.\n"
        "      --preview-state NAME       Arrange the window as the named state after the start.\n"
        "      --check-ui                 Render every view to images without a display, then exit.\n"
        "      --output-dir DIR           With --check-ui: where the images go (build/ui-checks).\n"
        "      --toolbar-gallery          With --check-ui: the main window through the toolbar's states.\n"
        "      --notices                  With --check-ui: the notices instead.\n"
        "      --extended                 With --check-ui: add the local setup and the help page.\n"
        "      --collapsed-sidebar        With --check-ui: render with the sidebar hidden.\n"
        "      --reduce-transparency      With --check-ui: paint the materials in the window colour.\n");
}

QString LaunchOptions::version(const QString &number)
{
    return QStringLiteral("Quorvantis %1\n").arg(number);
}

QSize LaunchOptions::windowContentSize() const
{
    // from() sets isSmall within a preview alone, so no mode has to be tested here.
    return isSmall ? QSize(800, 520) : QSize(1000, 640);
}
