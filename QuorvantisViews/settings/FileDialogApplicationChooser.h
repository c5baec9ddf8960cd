// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ApplicationChooser.h"

#include <QStringList>

// The application chooser of auto-submit: a modal file dialog titled "Choose an application for
// auto-submit" with the accept button "Add application", for one existing "*.desktop" file,
// starting in the first applications folder of the XDG data folders, with the user's own
// applications folder in its sidebar.
class FileDialogApplicationChooser final : public ApplicationChooser {
public:
    static const QString title;

    std::optional<QString> chooseApplication(QWidget &parent) override;

    // The first applications folder of the XDG data folders ($XDG_DATA_DIRS, else
    // "/usr/local/share:/usr/share").
    static QString startFolder();
};
