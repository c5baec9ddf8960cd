// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/AppAppearance.h>

#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// What the command line asks of a launch. Flags compare with whole arguments, case-sensitively,
// wherever they stand; a flag's value is the argument after it. A flag without its value, a value
// that is not one of the allowed ones, a repeated flag and a flag of the preview given in normal
// mode are ignored.
struct LaunchOptions {
    // "--help" or "-h": print usage() and end without starting.
    bool printsHelp = false;
    // "--version": print version(…) and end without starting.
    bool printsVersion = false;
    // "--check-ui": render the windows offscreen for the self-check, show nothing. Implies the preview.
    bool checksUI = false;
    // "--preview" (or "--check-ui"): sample data over the preview driver, no preferences file.
    bool isPreview = false;
    // "--preview-appearance system|light|dark", preview only: the appearance of this run.
    std::optional<AppAppearance> previewAppearance {};
    // "--small", preview only: the smaller main window.
    bool isSmall = false;
    // "--preview-state <name>", every mode: the arrangement applied after the first refresh.
    std::optional<QString> previewState {};
    // The addresses the desktop asked the application to open ("quorvantis-app %u"): every
    // argument after the program's name that is neither a flag nor a flag's value and reads as an
    // absolute URL, in order.
    QStringList openedURLs {};

    static LaunchOptions from(const QStringList &arguments);

    // The command line's options and what each does, for "--help".
    static QString usage();
    // "Quorvantis" and the version, for "--version".
    static QString version(const QString &number);

    // The main window's content: 800 × 520 for a small preview, else 1000 × 640.
    QSize windowContentSize() const;
};
