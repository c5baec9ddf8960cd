// SPDX-License-Identifier: GPL-3.0-or-later
#include "AccountSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/account/HostedAccountAction.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds the account group once, for the sign-in state found at construction: a sign-out button
// that calls the session directly, or the action for signing in. Later session changes run
// `refresh`, which rewrites the heading, the detail and the button's enabled state but does not
// swap one set of controls for the other. The layouts take over the labels and buttons, which are
// created without a parent.
const QString kNoEmail = QStringLiteral("Use Google or email and password. No card required.");

// Wraps, because an unwrapped label would ask for the full width of its sentence.
SecondaryLabel *accountNote(const QString &text)
{
    auto *label = SecondaryLabel::small(text);
    label->setWordWrap(true);
    return label;
}

// The leading stretch takes the spare width, which keeps `control` at the end of the row. The
// layout has no parent yet; `addLayout` gives it one.
QLayout *trailing(QWidget *control)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(control);
    return row;
}
}

AccountSettingsPane::AccountSettingsPane(ProductSession &session, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_heading(new QLabel)
    , m_detail(accountNote({}))
{
    const bool signedIn = session.account().isSignedIn;
    m_heading->setFont(productFont(ProductMetrics::body, QFont::Medium));
    // The heading can hold an account name, so text that looks like markup must appear as typed.
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setWordWrap(true);
    auto *content = new QWidget;
    auto *rows = new QVBoxLayout(content);
    const int padding = SettingsPaneLayout::rowPadding;
    rows->setContentsMargins(padding, padding, padding, padding);
    rows->setSpacing(spacing);
    rows->addWidget(m_heading);
    rows->addWidget(m_detail);
    rows->addWidget(accountNote(QStringLiteral(
        "Local is free forever and works offline after your first sign-in. Local audio and transcripts stay on this "
        "computer.")));
    if (signedIn) {
        rows->addWidget(accountNote(
            QStringLiteral("Signing out stops new recordings. Your saved local Library remains available.")));
        m_signOut = new QPushButton(QStringLiteral("Sign out"));
        connect(m_signOut, &QPushButton::clicked, &session, &ProductSession::disconnect);
        rows->addLayout(trailing(m_signOut));
    } else {
        m_accountAction = new HostedAccountAction(session);
        rows->addLayout(trailing(m_accountAction));
    }
    m_group = new SettingsGroup(signedIn ? QStringLiteral("Your account") : QStringLiteral("Free account"), content);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_group);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    refresh();
}

// Reads the account anew at each call. `m_signOut` is null in a pane built signed out; otherwise
// the button is disabled while the session is busy.
void AccountSettingsPane::refresh()
{
    const ProductAccount &account = m_session.account();
    m_heading->setText(account.isSignedIn ? account.name : QStringLiteral("Sign in to start recording."));
    m_detail->setText(account.email.value_or(kNoEmail));
    if (m_signOut)
        m_signOut->setEnabled(!m_session.snapshot().isBusy());
}
