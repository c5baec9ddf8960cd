// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileDialogFileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

// Runs a file dialog in two steps, so that a caller can set it up further in between: openDialog()
// creates it, and runForOneFile() executes it, deletes it and gives a path or none.
std::optional<QString> FileDialogFileChooser::chooseFile(QWidget &parent, const QString &title)
{
    return runForOneFile(openDialog(parent, title, QDir::homePath()));
}

QFileDialog *FileDialogFileChooser::openDialog(QWidget &parent, const QString &title, const QString &folder,
                                               const QString &filter)
{
    auto *dialog = new QFileDialog(&parent, title, folder, filter);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    return dialog;
}

std::optional<QString> FileDialogFileChooser::runForOneFile(QFileDialog *dialog)
{
    // The dialog goes with its parent, which may be deleted while it runs.
    const QPointer<QFileDialog> alive(dialog);
    const int result = dialog->exec();
    // Null when the parent took the dialog along during exec(); reading from it or deleting it
    // again would touch freed memory.
    if (!alive)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || files.size() != 1)
        return std::nullopt;
    return files.front();
}
