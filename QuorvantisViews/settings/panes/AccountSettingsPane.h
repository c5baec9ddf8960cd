// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class HostedAccountAction;
class ProductSession;
class QLabel;
class QPushButton;
class SettingsGroup;

// The Account settings pane for the account as published when it was made: signed in, "Your
// account" with the name, the e-mail and "Sign out"; signed out, "Free account" with the way to
// sign in. The settings page makes it again when the sign-in state changes.
class AccountSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int spacing = 14;

    explicit AccountSettingsPane(ProductSession &session, QWidget *parent = nullptr);

    SettingsGroup &group() const { return *m_group; }
    QLabel &heading() const { return *m_heading; }
    QLabel &detail() const { return *m_detail; }
    // Null while signed out.
    QPushButton *signOutButton() const { return m_signOut; }
    // Null while signed in.
    HostedAccountAction *accountAction() const { return m_accountAction; }

private:
    void refresh();

    ProductSession &m_session;
    SettingsGroup *m_group;
    QLabel *m_heading;
    QLabel *m_detail;
    QPushButton *m_signOut = nullptr;
    HostedAccountAction *m_accountAction = nullptr;
};
