// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsSwitchRow.h"

#include "SettingsSwitch.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QHBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Lays out one preference row and keeps its switch in step with the session. A toggle writes
// through the binding and asks for a refresh, as does a published session change, and `refresh`
// reads the stored value back with `showChecked`, which sends no `toggled`, so the loop ends
// there. The row also paints the switch's focus ring, because the ring reaches past the switch's
// own rectangle.
SettingsSwitchRow::SettingsSwitchRow(ProductSession &session, const QString &title,
                                     const std::optional<QString> &detail, bool ProductPreferences::*field,
                                     QWidget *parent)
    : QWidget(parent)
    , m_binding(session, field)
    , m_title(new QLabel(title))
    , m_switch(new SettingsSwitch(title))
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    auto *text = new QVBoxLayout;
    text->setSpacing(textSpacing);
    text->addWidget(m_title);
    if (detail) {
        m_detail = new SecondaryLabel(*detail);
        m_detail->setFont(productFont(ProductMetrics::metadata));
        m_detail->setWordWrap(true);
        text->addWidget(m_detail);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addLayout(text, 1);
    layout->addWidget(m_switch, 0, Qt::AlignVCenter);

    // Requests the refresh without waiting for the session's `changed`, so the switch falls back
    // to the stored value if the write did not take.
    connect(m_switch, &SettingsSwitch::toggled, this, [this](bool checked) {
        m_binding.set(checked);
        m_refresh->request();
    });
    m_switch->installEventFilter(this);
    m_refresh->watch(&session, &ProductSession::changed);
    refresh();
}

bool SettingsSwitchRow::eventFilter(QObject *watched, QEvent *event)
{
    // `update` only schedules the paint, so the switch has already handled the focus event when
    // the ring is drawn or left out.
    if (watched == m_switch && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void SettingsSwitchRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_switch->paintFocusRing(painter);
}

void SettingsSwitchRow::refresh()
{
    m_switch->showChecked(m_binding.get());
}
