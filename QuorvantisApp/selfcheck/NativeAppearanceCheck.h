// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/AppAppearance.h>

#include <QList>
#include <QString>

class QWidget;

// One step of the toolbar gallery's appearance check: after the appearance preference was set to
// `step`, every object of the main window and the compact panel shows the appearance the step asks
// for (the application palette's for System), windows under System carry no appearance of their
// own, and the application palette is the one of the start.
struct NativeAppearanceCheck {
    struct Subject {
        QString label;
        const QWidget *widget = nullptr;
    };

    AppAppearance step = AppAppearance::system;
    // In their order: "window", "frame", "content", "sidebar", "actions", "compact", "compact-content".
    QList<Subject> subjects;
    // The main window and the compact panel.
    QList<const QWidget *> windows;
    // The application palette's cache key at the start of the check.
    qint64 startingApplicationPalette = 0;

    // Throws ProductError when an object is missing or diverged.
    void verify() const;
};
