// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What the command line asks of the UI self-check beyond the launch's own flags ("--small" is
// LaunchOptions'). A flag is present when an argument equals it
// exactly, wherever it stands; "--output-dir" takes the argument after its first occurrence.
struct GalleryOptions {
    // "--output-dir <path>": where the images go; "build/ui-checks" without the flag or its value.
    // Relative to the working folder.
    QString outputDirectory = QStringLiteral("build/ui-checks");
    // "--toolbar-gallery": the real main window through the toolbar states instead.
    bool toolbarGallery = false;
    // "--notices": the notice names instead of either list.
    bool notices = false;
    // "--extended": the full gallery adds "local-setup" and "help".
    bool extended = false;
    // "--collapsed-sidebar": the full gallery hides the sidebar and drops "compact" and "profile".
    bool collapsedSidebar = false;
    // "--reduce-transparency": materials drawn opaque, as with the desktop's setting on.
    bool reduceTransparency = false;

    static GalleryOptions from(const QStringList &arguments);

    // The states the full gallery renders, in order.
    QStringList galleryStates() const;
    // The states the toolbar gallery renders, in order.
    QStringList toolbarStates() const;
    // The image of the state at `index`, counted from 0: "01-ready.png" for the first, "ready".
    static QString imageName(qsizetype index, const QString &state);
};
