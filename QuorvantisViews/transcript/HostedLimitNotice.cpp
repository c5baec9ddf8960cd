// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedLimitNotice.h"

#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int hostedLimitNoticePadding = 12;
constexpr int hostedLimitNoticeSpacing = 8;
constexpr qreal hostedLimitNoticeCornerRadius = 8;
constexpr qreal fillOpacity = 0.07;
}

HostedLimitNotice::HostedLimitNotice(QWidget *parent)
    : QWidget(parent)
    , m_explanation(new SecondaryLabel)
    , m_account(new QPushButton(QStringLiteral("Account && billing")))
{
    m_explanation->setWordWrap(true);
    // The button text doubles the ampersand because a single one would mark a mnemonic; the
    // accessible name is not parsed that way and takes one.
    m_account->setAccessibleName(QStringLiteral("Account & billing"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(hostedLimitNoticePadding, hostedLimitNoticePadding, hostedLimitNoticePadding, hostedLimitNoticePadding);
    column->setSpacing(hostedLimitNoticeSpacing);
    // The labels and the button are made without a parent; adding them to this widget's layout
    // makes them its children, which it deletes.
    column->addWidget(new QLabel(QStringLiteral("Hosted limit reached")));
    column->addWidget(m_explanation);
    // The alignment keeps the button at its preferred width instead of stretching it across the
    // column.
    column->addWidget(m_account, 0, Qt::AlignLeft);
    connect(m_account, &QAbstractButton::clicked, this, &HostedLimitNotice::accountRequested);
}

void HostedLimitNotice::present(const QString &explanation, bool canManageAccount, bool accountEnabled)
{
    m_explanation->setText(explanation);
    // A hidden widget takes no room in the layout, so the panel closes up around the explanation.
    m_account->setVisible(canManageAccount);
    m_account->setEnabled(accountEnabled);
}

void HostedLimitNotice::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The colour is looked up at each paint, so a repaint after a palette change needs no stored
    // brush to be renewed.
    painter.setBrush(atOpacity(semanticColor(SemanticColor::orange, *this), fillOpacity));
    painter.drawRoundedRect(QRectF(rect()), hostedLimitNoticeCornerRadius, hostedLimitNoticeCornerRadius);
}
