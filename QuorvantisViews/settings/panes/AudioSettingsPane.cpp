// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioSettingsPane.h"

#include "SettingsPaneLayout.h"

#include <QuorvantisPlatform/desktop/DesktopSettingsOpener.h>
#include <QuorvantisProduct/model/ProductIdentity.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/settings/SettingsGroup.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Shows the microphone name and the input levels from the session's snapshot and opens the
// desktop's sound page on request. The constructor builds the name label and the meter empty, then
// `refresh` fills them at once and again on session changes. The meter is handed its colour from
// outside, so both `refresh` and a palette change give it a new one.
constexpr int kAudioSettingsPaneNameSpacing = 5;

// Puts a layout on the left and a widget on the right, with the stretch between them absorbing the
// spare width. `left` must not have a parent yet, because `addLayout` takes it over.
QWidget *audioRow(QLayout *left, QWidget *right)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    const int padding = SettingsPaneLayout::rowPadding;
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->addLayout(left);
    layout->addStretch(1);
    layout->addWidget(right, 0, Qt::AlignVCenter);
    return row;
}
}

AudioSettingsPane::AudioSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_microphone(SecondaryLabel::small())
    , m_meter(new MeterView({}, QColor()))
    , m_soundSettings(new QPushButton(QStringLiteral("Open Sound settings")))
{
    // A fixed size keeps the row steady as levels come and go.
    m_meter->setFixedSize(meterWidth, meterHeight);
    auto *microphone = new QVBoxLayout;
    microphone->setSpacing(kAudioSettingsPaneNameSpacing);
    microphone->addWidget(new QLabel(QStringLiteral("Microphone")));
    microphone->addWidget(m_microphone);
    auto *level = new QVBoxLayout;
    level->addWidget(new QLabel(QStringLiteral("Input level")));
    auto *input = new SettingsGroup(
        QStringLiteral("Input"),
        settingsRows({ audioRow(microphone, new SecondaryLabel(QStringLiteral("System default"))), new ProductDivider,
                       audioRow(level, m_meter) }));

    auto *explanation = SecondaryLabel::small(ProductIdentity::displayName()
        + QStringLiteral(" uses the microphone selected in your desktop\u2019s sound settings. Input levels appear while recording."));
    explanation->setWordWrap(true);
    auto *button = new QHBoxLayout;
    button->addStretch(1);
    button->addWidget(m_soundSettings);
    // Copies the pointer out, so the click handler does not hold on to `context`, a reference that
    // may end before the pane does. The opener itself must still exist at a click.
    DesktopSettingsOpener *opener = context.settingsOpener;
    connect(m_soundSettings, &QPushButton::clicked, this, [opener] { opener->open(DesktopSettingsOpener::Page::sound); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(SettingsPaneLayout::groupSpacing);
    layout->addWidget(input);
    layout->addWidget(explanation);
    layout->addLayout(button);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    refresh();
}

void AudioSettingsPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A theme switch need not come with a session change, so the colour is worked out again here.
    if (event->type() == QEvent::PaletteChange)
        m_meter->setColor(semanticColor(SemanticColor::secondary, *this));
}

void AudioSettingsPane::refresh()
{
    m_microphone->setText(m_session.snapshot().microphoneName);
    // Needed at the first refresh too, as the meter was made with an invalid `QColor`.
    m_meter->setColor(semanticColor(SemanticColor::secondary, *this));
    m_meter->setLevels(m_session.snapshot().levels);
}
