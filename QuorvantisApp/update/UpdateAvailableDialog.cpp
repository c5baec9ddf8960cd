// SPDX-License-Identifier: GPL-3.0-or-later
#include "UpdateAvailableDialog.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QMessageBox>
#include <QPushButton>

#include <memory>

UpdateAvailableDialog::~UpdateAvailableDialog()
{
    if (m_window) {
        m_window->disconnect();
        delete m_window;
    }
}

QString UpdateAvailableDialog::message(const UpdateItem &item)
{
    return ProductIdentity::displayName() + QLatin1Char(' ') + item.versionString + QStringLiteral(" is available.");
}

void UpdateAvailableDialog::showUpdateFound(const UpdateItem &item, std::function<void(UpdateChoice)> reply)
{
    // One offer at a time: the one shown before is answered "Not Now".
    if (m_window)
        m_window->reject();

    auto *window = new QMessageBox(QMessageBox::Information, ProductIdentity::displayName(), message(item));
    // The version comes from the update feed: shown as it stands.
    window->setTextFormat(Qt::PlainText);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->setAccessibleName(QStringLiteral("Software update"));
    // The sentence is read, not edited: the buttons alone take the focus.
    window->setTextInteractionFlags(Qt::NoTextInteraction);
    QPushButton *install = window->addButton(QStringLiteral("Install"), QMessageBox::AcceptRole);
    QPushButton *skip = window->addButton(QStringLiteral("Skip This Version"), QMessageBox::DestructiveRole);
    QPushButton *later = window->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    window->setDefaultButton(install);
    window->setEscapeButton(later);

    // The reply is called once, whichever way the window ends.
    auto pending = std::make_shared<std::function<void(UpdateChoice)>>(std::move(reply));
    QObject::connect(window, &QMessageBox::finished, window, [window, install, skip, pending] {
        if (!*pending)
            return;
        const std::function<void(UpdateChoice)> answer = std::exchange(*pending, {});
        const QAbstractButton *clicked = window->clickedButton();
        answer(clicked == install ? UpdateChoice::install
               : clicked == skip  ? UpdateChoice::skip
                                  : UpdateChoice::dismiss);
    });
    m_window = window;
    window->show();
    window->raise();
    window->activateWindow();
}
