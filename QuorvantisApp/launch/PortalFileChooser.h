// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/settings/FileChooser.h>

// The desktop's own file dialog for one existing file: through the XDG desktop portal where the
// desktop has one, else Qt's own dialog starting in the user's home folder. Modal either way: while
// the portal's dialog is open the application's windows take no input, as with Qt's.
class PortalFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseFile(QWidget &parent, const QString &title) override;
};
