// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileChooser.h"

class QFileDialog;

// Qt's own modal file dialog for one existing file, starting in the user's home folder.
class FileDialogFileChooser final : public FileChooser {
public:
    std::optional<QString> chooseFile(QWidget &parent, const QString &title) override;

    // Qt's own dialog (not the desktop's) over `parent` for one existing file, to be set up further
    // and then run by runForOneFile().
    static QFileDialog *openDialog(QWidget &parent, const QString &title, const QString &folder,
                                   const QString &filter = {});
    // Runs `dialog` modally and deletes it; the chosen path, none when the user cancels or the
    // parent went away meanwhile.
    static std::optional<QString> runForOneFile(QFileDialog *dialog);
};
