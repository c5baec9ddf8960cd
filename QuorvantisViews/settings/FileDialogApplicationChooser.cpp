// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogApplicationChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

const QString FileDialogApplicationChooser::title = QStringLiteral("Choose an application for auto-submit");

QString FileDialogApplicationChooser::startFolder()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_DIRS");
    const QStringList dataFolders =
        (configured.isEmpty() ? QStringLiteral("/usr/local/share:/usr/share") : configured).split(u':', Qt::SkipEmptyParts);
    for (const QString &folder : dataFolders) {
        if (QDir::isAbsolutePath(folder))
            return QDir(folder).filePath(QStringLiteral("applications"));
    }
    return QStringLiteral("/usr/share/applications");
}

std::optional<QString> FileDialogApplicationChooser::chooseApplication(QWidget &parent)
{
    // Qt's own dialog, for the sidebar; it goes with its parent.
    QPointer<QFileDialog> dialog = new QFileDialog(&parent, title, startFolder(), QStringLiteral("*.desktop"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Add application"));
    dialog->setSidebarUrls({ QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation)) });
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || files.size() != 1)
        return std::nullopt;
    return files.front();
}
