// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchAtLoginSetupRow.h"

#include "SettingsSwitch.h"

#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/TintedLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QuorvantisFoundation/DeferredLauncher.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
using Status = LaunchAtLoginSetup::Status;

constexpr int kLaunchAtLoginSetupRowSpacing = 8;
constexpr int kLaunchAtLoginSetupRowColumnSpacing = 20;
constexpr int kLaunchAtLoginSetupRowTextSpacing = 5;
constexpr int kLaunchAtLoginSetupRowMinimumGap = 12;
const QString kTitle = QStringLiteral("Launch at login");
}

// Works out the row's state from its arguments alone. While an enabled setup is updating, for
// example, the switch stays on but takes no input, and the button shows only if there is an error.
LaunchAtLoginSetupRow::Controls LaunchAtLoginSetupRow::controls(Status status, bool isUpdating, bool hasError)
{
    // notFound counts as settled, so the switch is off but can still be turned on.
    const bool settled = status == Status::disabled || status == Status::enabled || status == Status::notFound;
    // In these states the switch is off and disabled, and the button to the desktop's settings is
    // the way on. An error shows the button too, whatever the status.
    const bool asksTheDesktop = status == Status::requiresApproval || status == Status::unavailable;
    return {
        .switchOn = status == Status::enabled,
        .switchUsable = settled && !isUpdating,
        .buttonShown = asksTheDesktop || hasError,
        .buttonUsable = !isUpdating,
    };
}

LaunchAtLoginSetupRow::LaunchAtLoginSetupRow(LaunchAtLoginSetup &setup, QWidget *parent)
    : QWidget(parent)
    , m_setup(setup)
    , m_explanation(new SecondaryLabel)
    , m_switch(new SettingsSwitch(kTitle))
    , m_button(new QPushButton(QStringLiteral("Open Startup Applications…")))
    , m_error(new TintedLabel(SemanticColor::orange))
    , m_refresh(new ViewRefresh(*this, [this] { refresh(); }))
{
    // Children without a font of their own, such as the title label, inherit this one; the smaller
    // texts set theirs below.
    setFont(productFont(ProductMetrics::body));
    m_explanation->setFont(productFont(ProductMetrics::metadata));
    m_explanation->setWordWrap(true);
    m_error->setFont(productFont(ProductMetrics::metadata));
    m_error->setWordWrap(true);
    m_button->setFont(productFont(ProductMetrics::metadata));
    m_button->setAccessibleName(QStringLiteral("Open startup applications settings"));

    auto *text = new QVBoxLayout;
    text->setSpacing(kLaunchAtLoginSetupRowTextSpacing);
    text->addWidget(new QLabel(kTitle));
    text->addWidget(m_explanation);
    auto *line = new QHBoxLayout;
    line->setSpacing(kLaunchAtLoginSetupRowColumnSpacing);
    line->addLayout(text, 1);
    // The flexible space between them, at least this wide.
    line->addSpacing(kLaunchAtLoginSetupRowMinimumGap);
    line->addWidget(m_switch, 0, Qt::AlignVCenter);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(kLaunchAtLoginSetupRowSpacing);
    layout->addLayout(line);
    layout->addWidget(m_button, 0, Qt::AlignRight);
    layout->addWidget(m_error);

    connect(m_switch, &SettingsSwitch::toggled, this, &LaunchAtLoginSetupRow::switchTo);
    connect(m_button, &QPushButton::clicked, this, [this] { m_setup.openSettings(); });
    // The row paints the switch's focus ring, so it has to learn when the switch gains or loses
    // focus.
    m_switch->installEventFilter(this);
    m_refresh->watch(&m_setup, &LaunchAtLoginSetup::changed);
    refresh();
}

QLabel &LaunchAtLoginSetupRow::errorLabel() const
{
    return *m_error;
}

// Only schedules a repaint of the row; the event is passed on, so the switch still handles its
// focus itself.
bool LaunchAtLoginSetupRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_switch && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

// The ring is drawn by the row because a child widget cannot paint outside its own rectangle.
void LaunchAtLoginSetupRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_switch->paintFocusRing(painter);
}

// Spontaneous events are not filtered out, so restoring a minimised window counts as appearing
// too. hideEvent() makes the matching call, so both should change together.
void LaunchAtLoginSetupRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_setup.appeared();
}

void LaunchAtLoginSetupRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_setup.disappeared();
}

void LaunchAtLoginSetupRow::switchTo(bool enabled)
{
    // The change belongs to the model, not to the row: it runs on when the row goes.
    launch(&m_setup, [setup = QPointer(&m_setup), enabled]() -> QCoro::Task<void> {
        if (!setup)
            co_return;
        QCoro::Task<void> change = setup->setEnabled(enabled);
        co_await std::move(change);
    });
    // Until the model says otherwise, the switch shows the status as it stands.
    m_refresh->request();
}

void LaunchAtLoginSetupRow::refresh()
{
    // Status, progress and error are read together, so that the switch and the button are set from
    // one consistent state.
    const Controls shown = controls(m_setup.status(), m_setup.isUpdating(), m_setup.errorMessage().has_value());
    m_explanation->setText(m_setup.explanation());
    // Follows the model's status, not the last click: during a change from disabled to enabled,
    // the switch stays off until the status becomes enabled.
    m_switch->showChecked(shown.switchOn);
    m_switch->setEnabled(shown.switchUsable);
    m_button->setVisible(shown.buttonShown);
    m_button->setEnabled(shown.buttonUsable);
    // Without an error the text is emptied as well as hidden, so no old message remains in the
    // label.
    m_error->setText(m_setup.errorMessage().value_or(QString()));
    m_error->setVisible(m_setup.errorMessage().has_value());
}
