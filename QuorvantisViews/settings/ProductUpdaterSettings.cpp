// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductUpdaterSettings.h"

#include "SettingsSwitch.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shows the update coordinator's state in a switch, a message and a button, and hands the user's
// actions back to it. refresh() copies the state into the controls, once from the constructor and
// then after changes of the session or the coordinator. The switch's focus ring is painted by this
// widget, which therefore watches the switch's focus events. The text below serves as both the
// visible label and the switch's accessible name.
const QString kCheckAutomatically = QStringLiteral("Check automatically");
}

ProductUpdaterSettings::ProductUpdaterSettings(ProductSession &session, ProductUpdaterCoordinator &updater, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_updater(updater)
    , m_switch(new SettingsSwitch(kCheckAutomatically))
    , m_message(SecondaryLabel::small())
    , m_check(new QPushButton(QStringLiteral("Check for Updates\u2026")))
{
    m_message->setWordWrap(true);
    auto *automatic = new QHBoxLayout;
    automatic->addWidget(new QLabel(kCheckAutomatically), 0, Qt::AlignVCenter);
    automatic->addStretch(1);
    automatic->addWidget(m_switch, 0, Qt::AlignVCenter);
    auto *button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(m_check);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addLayout(automatic);
    layout->addWidget(m_message);
    layout->addLayout(button);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    connect(m_switch, &SettingsSwitch::toggled, this, [this, refresher](bool checked) {
        m_updater.setAutomaticallyChecks(checked);
        // The switch has already flipped itself by now. The refresh makes it show what the
        // coordinator holds, even if that differs from the value just passed.
        refresher->request();
    });
    connect(m_check, &QPushButton::clicked, &m_updater, &ProductUpdaterCoordinator::checkForUpdates);
    refresher->watch(&session, &ProductSession::changed);
    refresher->watch(&updater, &ProductUpdaterCoordinator::changed);
    m_switch->installEventFilter(this);
    refresh();
}

bool ProductUpdaterSettings::eventFilter(QObject *watched, QEvent *event)
{
    // A focus change makes the switch repaint itself, but the ring belongs to this widget's
    // painting, so this widget needs its own update. The event is only observed and goes on to the
    // switch.
    if (watched == m_switch && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void ProductUpdaterSettings::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_switch->paintFocusRing(painter);
}

void ProductUpdaterSettings::refresh()
{
    // Shown without a toggled signal; otherwise the handler above would write the value back to
    // the coordinator and request another refresh.
    m_switch->showChecked(m_updater.automaticallyChecks());
    m_switch->setEnabled(!m_session.isPreparingToTerminate() && m_session.isIdleForApplicationTermination());
    const std::optional<QString> message = m_updater.message();
    m_message->setText(message.value_or(QString()));
    m_message->setVisible(message.has_value());
    m_check->setEnabled(m_updater.canCheck());
}
