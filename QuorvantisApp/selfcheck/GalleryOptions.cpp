// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryOptions.h"

namespace {
// Reads the self-check's flags and turns them into ordered lists of state names. The order
// matters: the galleries walk a list by index and imageName() numbers the files from it, so
// inserting a name renumbers the images after it. The galleries also compare some names
// themselves, such as "compact" and "profile", so renaming one here needs the same change there.
const QStringList kNormalStates { QStringLiteral("ready"),      QStringLiteral("recording"), QStringLiteral("compact"),
                                  QStringLiteral("library"),    QStringLiteral("transcript"), QStringLiteral("history"),
                                  QStringLiteral("settings"),   QStringLiteral("profile") };
const QStringList kExtendedStates { QStringLiteral("local-setup"), QStringLiteral("help") };
const QStringList kNoticeStates {
    QStringLiteral("notice-billing"),   QStringLiteral("notice-expanded"),  QStringLiteral("notice-long"),
    QStringLiteral("notice-long-end"),  QStringLiteral("notice-library"),   QStringLiteral("notice-reconnect"),
    QStringLiteral("notice-multiple"),  QStringLiteral("notice-signing-in"), QStringLiteral("notice-transcript"),
    QStringLiteral("notice-onboarding"),
};
const QStringList kToolbarStates {
    QStringLiteral("ready"),          QStringLiteral("recording"),           QStringLiteral("recording-library"),
    QStringLiteral("recording-history"), QStringLiteral("recording-transcript"), QStringLiteral("recording-settings"),
    QStringLiteral("transcript"),     QStringLiteral("history"),             QStringLiteral("settings"),
    QStringLiteral("settings-appearance"), QStringLiteral("settings-transcription"), QStringLiteral("recording-long"),
    QStringLiteral("recording-paused"), QStringLiteral("finalizing"),        QStringLiteral("transcript-long"),
    QStringLiteral("profile"),
};
const auto kCompact = QStringLiteral("compact");
const auto kProfile = QStringLiteral("profile");
}

GalleryOptions GalleryOptions::from(const QStringList &arguments)
{
    GalleryOptions options;
    const qsizetype output = arguments.indexOf(QStringLiteral("--output-dir"));
    // As the last argument the flag has no value and the default folder stays. The next argument
    // is taken as it is, even if it looks like a flag.
    if (output >= 0 && output + 1 < arguments.size())
        options.outputDirectory = arguments.at(output + 1);
    options.toolbarGallery = arguments.contains(QStringLiteral("--toolbar-gallery"));
    options.notices = arguments.contains(QStringLiteral("--notices"));
    options.extended = arguments.contains(QStringLiteral("--extended"));
    options.collapsedSidebar = arguments.contains(QStringLiteral("--collapsed-sidebar"));
    options.reduceTransparency = arguments.contains(QStringLiteral("--reduce-transparency"));
    return options;
}

QStringList GalleryOptions::galleryStates() const
{
    // Notices win over the other two choices: "--extended" and "--collapsed-sidebar" do not alter
    // this list.
    if (notices)
        return kNoticeStates;
    QStringList states = kNormalStates;
    if (extended)
        states += kExtendedStates;
    // Removed last, from the copy. With "--extended" as well, 8 normal and 2 extended names less
    // these 2 leave 8.
    if (collapsedSidebar) {
        states.removeAll(kCompact);
        states.removeAll(kProfile);
    }
    return states;
}

QStringList GalleryOptions::toolbarStates() const
{
    // Gives 10 or 16 names; neither "--extended" nor "--collapsed-sidebar" changes them.
    return notices ? kNoticeStates : kToolbarStates;
}

QString GalleryOptions::imageName(qsizetype index, const QString &state)
{
    // Padding to two digits keeps the files in gallery order when sorted by name, up to 99 states:
    // index 8 with "settings" gives "09-settings.png".
    return QStringLiteral("%1-%2.png").arg(index + 1, 2, 10, QLatin1Char('0')).arg(state);
}
