// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedAccountAction.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QPushButton>

// Offers one button whose meaning follows the session's account restoration. A session change runs
// present(), which maps the restoration to a kind and stores it in m_shown; a click runs act(),
// which calls the session according to that stored kind.
std::optional<HostedAccountAction::Kind> HostedAccountAction::kind(HostedAccountRestoration::Case restoration)
{
    switch (restoration) {
    case HostedAccountRestoration::retryAvailable:
        return Kind::retryConnection;
    case HostedAccountRestoration::restoring:
        return std::nullopt;
    case HostedAccountRestoration::idle:
    case HostedAccountRestoration::signInRequired:
        return Kind::signIn;
    }
    Q_UNREACHABLE();
}

QString HostedAccountAction::title(Kind kind)
{
    switch (kind) {
    case Kind::retryConnection:
        return QStringLiteral("Retry connection");
    case Kind::signIn:
        return QStringLiteral("Sign in");
    }
    Q_UNREACHABLE();
}

HostedAccountAction::HostedAccountAction(ProductSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_button(new QPushButton)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    connect(m_button, &QPushButton::clicked, this, &HostedAccountAction::act);
    auto *refresh = new ViewRefresh(*this, [this] { present(); });
    refresh->watch(&session, &ProductSession::changed);
    // Runs after the layout has made the button a child: setVisible(true) on a button without a
    // parent would open it as a window of its own.
    present();
}

void HostedAccountAction::present()
{
    m_shown = kind(m_session.hostedAccountRestoration().value());
    m_button->setVisible(m_shown.has_value());
    // With no kind to show, the old title stays on the hidden button.
    if (m_shown)
        m_button->setText(title(*m_shown));
    m_button->setEnabled(!m_session.snapshot().isBusy() && !m_session.isAccountTransitioning());
}

// Goes by m_shown and not by a fresh reading of the session, so a click does what the title on the
// button said. With no kind stored, neither branch runs.
void HostedAccountAction::act()
{
    // A retry runs only while the restoration is still waiting for one: the session checks.
    if (m_shown == Kind::retryConnection)
        m_session.retryHostedAccount();
    else if (m_shown == Kind::signIn)
        m_session.authenticate();
}
