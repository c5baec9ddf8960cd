// SPDX-License-Identifier: GPL-3.0-or-later
#include "PortalFileChooser.h"

#include <QuorvantisPlatform/linux/FileChooserPortal.h>
#include <QuorvantisViews/settings/FileDialogFileChooser.h>

#include <QDialog>
#include <QGuiApplication>
#include <QPointer>

namespace {
// The portal's name of the window `widget` is in: its X window, on X11.
QString portalWindowName(QWidget &widget)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return {};
    return QStringLiteral("x11:") + QString::number(widget.window()->winId(), 16);
}
}

std::optional<QString> PortalFileChooser::chooseFile(QWidget &parent, const QString &title)
{
    const QPointer<QWidget> alive(&parent);
    // Never shown: while it runs, Qt keeps input from the application's windows, as it does for a
    // native dialog of its own.
    const QPointer<QDialog> blocker(new QDialog(&parent));
    blocker->setAttribute(Qt::WA_DontShowOnScreen);
    blocker->setWindowTitle(title);
    blocker->createWinId();

    FileChooserPortal portal;
    FileChooserPortal::Outcome outcome = FileChooserPortal::Outcome::cancelled;
    QString chosen;
    portal.openFile(portalWindowName(parent), title, [&](FileChooserPortal::Outcome answer, const QString &path) {
        outcome = answer;
        chosen = path;
        if (blocker)
            blocker->done(QDialog::Accepted);
    });
    blocker->exec();
    // The parent, and the blocker with it, went while the dialog was open: the portal's question
    // closes with `portal`.
    if (!blocker || !alive)
        return std::nullopt;
    delete blocker.data();
    switch (outcome) {
    case FileChooserPortal::Outcome::chosen:
        return chosen;
    case FileChooserPortal::Outcome::cancelled:
        return std::nullopt;
    case FileChooserPortal::Outcome::unavailable:
        break;
    }
    return FileDialogFileChooser().chooseFile(parent, title);
}
