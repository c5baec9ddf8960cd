// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/update/UpdateUserDriver.h>

#include <QMessageBox>
#include <QPointer>

// How the application asks the user about a found update: a window saying "Quorvantis <version>
// is available." with "Install", "Skip This Version" and "Not Now". It does not block the rest of
// the application; Escape, closing it or a newer offer answer "Not Now". Main thread only.
class UpdateAvailableDialog final : public UpdateUserDriver {
public:
    UpdateAvailableDialog() = default;
    UpdateAvailableDialog(const UpdateAvailableDialog &) = delete;
    UpdateAvailableDialog &operator=(const UpdateAvailableDialog &) = delete;
    // An offer still shown is withdrawn without an answer: the updater that asked is gone first.
    ~UpdateAvailableDialog() override;

    void showUpdateFound(const UpdateItem &item, std::function<void(UpdateChoice)> reply) override;

    // The window of the offer being shown; null when there is none.
    QMessageBox *window() const { return m_window; }

    static QString message(const UpdateItem &item);

private:
    QPointer<QMessageBox> m_window;
};
