// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogApplicationChooser.h"

#include "FileDialogFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QUrl>

// Lets the user pick one desktop entry through the dialog shared with FileDialogFileChooser:
// openDialog() creates it, the label and sidebar are set on it, and runForOneFile() runs and
// deletes it, so `dialog` must not be used after that call.
const QString FileDialogApplicationChooser::title = QStringLiteral("Choose an application for auto-submit");

QString FileDialogApplicationChooser::startFolder()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_DIRS");
    const QStringList dataFolders =
        (configured.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : configured).split(u':', Qt::SkipEmptyParts);
    // Relative entries are skipped: "share:/opt/share" gives "/opt/share/applications". Whether
    // the folder exists is not checked.
    for (const QString &folder : dataFolders) {
        if (QDir::isAbsolutePath(folder))
            return QDir(folder).filePath(QStringLiteral("applications"));
    }
    // Reached when the variable is set but holds no absolute path.
    return QStringLiteral("/usr/share/applications");
}

std::optional<QString> FileDialogApplicationChooser::chooseApplication(QWidget &parent)
{
    // Qt's own dialog, for the sidebar.
    QFileDialog *dialog = FileDialogFileChooser::openDialog(parent, title, startFolder(), QStringLiteral("*.desktop"));
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add application"));
    dialog->setSidebarUrls({ QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)) });
    return FileDialogFileChooser::runForOneFile(dialog);
}
