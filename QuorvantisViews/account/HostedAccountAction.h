// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/account/HostedAccountRestoration.h>

#include <QWidget>

#include <optional>

class ProductSession;
class QPushButton;

// The sign-in or reconnect button of the hosted account, in the standard button style of its
// container: "Retry connection" while a retry is available, nothing while the account is being
// restored, "Sign in" otherwise; disabled while a capture runs or the account changes.
class HostedAccountAction final : public QWidget {
    Q_OBJECT

public:
    enum class Kind { retryConnection, signIn };

    // What the button offers for `restoration`; none: nothing is drawn.
    static std::optional<Kind> kind(HostedAccountRestoration::Case restoration);
    static QString title(Kind kind);

    explicit HostedAccountAction(ProductSession &session, QWidget *parent = nullptr);

    // Hidden while there is no button to show.
    QPushButton &button() const { return *m_button; }

private:
    void present();
    void act();

    ProductSession &m_session;
    QPushButton *m_button;
    std::optional<Kind> m_shown;
};
