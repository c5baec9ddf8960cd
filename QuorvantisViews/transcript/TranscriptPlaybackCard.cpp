// SPDX-License-Identifier: GPL-3.0-or-later
#include "TranscriptPlaybackCard.h"

#include "PlayPauseButton.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/BorderlessMenuButton.h>
#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStackedLayout>

namespace {
// Lays out the playback row and keeps it in step with the last TranscriptPlayback handed in. State
// flows one way: present stores it in m_shown and copies it to the widgets, while the waveform
// reads its position back from m_shown. Presses go to the session and change no widget here; the
// result shows with the next present. setItem changes the recording that later presses act on and,
// for another id, also replaces the waveform.
constexpr int transcriptPlaybackCardPadding = 13;
constexpr int transcriptPlaybackCardRowSpacing = 12;
constexpr qreal outlineRadius = 10;
constexpr qreal outlineOpacity = 0.12;
constexpr int indicatorDiameter = 16;

QLabel *timeLabel()
{
    auto *label = new QLabel;
    // Digits of equal width keep the row from shifting sideways as the time counts up.
    label->setFont(monospacedDigitFont(productFont(ProductMetrics::metadata)));
    return label;
}
}

TranscriptPlaybackCard::TranscriptPlaybackCard(ProductSession &session, const RecordingItem &item,
                                               const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_item(item)
    , m_context(context)
    , m_play(new PlayPauseButton(*context.symbols))
    , m_currentTime(timeLabel())
    , m_middle(new QStackedLayout)
    , m_downloading(new QWidget)
    , m_middleText(new SecondaryLabel)
    , m_waveform(makeWaveform())
    , m_totalTime(timeLabel())
    , m_speedLabel(new QLabel)
    , m_speedMenu(new QMenu(this))
    , m_speed(new BorderlessMenuButton(m_speedLabel, m_speedMenu))
{
    // The download row: a small indicator, the text and the rest of the width.
    auto *downloading = new QHBoxLayout(m_downloading);
    downloading->setContentsMargins(0, 0, 0, 0);
    auto *indicator = new ProductActivityIndicator(indicatorDiameter, context);
    indicator->setFixedSize(indicatorDiameter, indicatorDiameter);
    downloading->addWidget(indicator);
    auto *downloadingText = new SecondaryLabel(QStringLiteral("Downloading audio\u2026"));
    downloadingText->setFont(productFont(ProductMetrics::metadata));
    downloading->addWidget(downloadingText);
    downloading->addStretch();
    m_middleText->setFont(productFont(ProductMetrics::metadata));
    m_middleText->setAlignment(Qt::AlignCenter);
    m_middle->setContentsMargins(0, 0, 0, 0);

    m_speedLabel->setFont(productFont(ProductMetrics::metadata));
    // Mouse events pass through the text to the widget beneath it, so a press on the label still
    // opens the menu.
    m_speedLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_speed->setAccessibleName(QStringLiteral("Playback speed"));
    m_speed->setToolTip(QStringLiteral("Playback speed"));
    m_speed->setObjectName(QStringLiteral("playbackSpeed"));
    for (const float rate : kPlaybackRates) {
        QAction *choice = m_speedMenu->addAction(playbackRateLabel(rate));
        // The rate is captured by value, so each action keeps its own after the loop has moved on.
        connect(choice, &QAction::triggered, this, [this, rate] { m_session.changePlaybackRate(rate); });
    }

    // The play button's frame holds its focus ring: the card's padding is reckoned from the circle.
    auto *row = new QHBoxLayout(this);
    // The ring's room counts as part of the padding. If ringOutset were 3, the margin would be 10
    // and the circle would still begin 13 px from the edge. The right margin takes the full
    // padding, since the play button is not on that side.
    const int around = transcriptPlaybackCardPadding - PlayPauseButton::ringOutset;
    row->setContentsMargins(around, around, transcriptPlaybackCardPadding, around);
    row->setSpacing(0);
    row->addWidget(m_play, 0, Qt::AlignVCenter);
    row->addSpacing(transcriptPlaybackCardRowSpacing - PlayPauseButton::ringOutset);
    row->addWidget(m_currentTime, 0, Qt::AlignVCenter);
    row->addSpacing(transcriptPlaybackCardRowSpacing);
    // The only stretch in the row: the middle takes all the width that the times and buttons
    // leave.
    row->addLayout(m_middle, 1);
    // Filled only once it is in the card: a stacked layout in no widget yet shows its first page
    // as a window of its own.
    m_middle->addWidget(m_downloading);
    m_middle->addWidget(m_middleText);
    m_middle->addWidget(m_waveform);
    row->addSpacing(transcriptPlaybackCardRowSpacing);
    row->addWidget(m_totalTime, 0, Qt::AlignVCenter);
    row->addSpacing(transcriptPlaybackCardRowSpacing);
    row->addWidget(m_speed, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    m_play->setObjectName(QStringLiteral("playPause"));
    connect(m_play, &QAbstractButton::clicked, this, [this] { m_session.togglePlayback(m_item); });
}

// Runs from the constructor's initializer list as well as from setItem. Both lambdas capture
// `this` and read m_shown and m_item when called, so they follow later changes without being bound
// again. m_shown is declared before m_waveform and is therefore already constructed at the first
// call.
PlaybackWaveform *TranscriptPlaybackCard::makeWaveform()
{
    const PositionBinding position {
        [this] { return m_shown.position; },
        [this](double seconds) { m_session.seekPlayback(m_item, seconds); },
    };
    return new PlaybackWaveform(position, {});
}

void TranscriptPlaybackCard::setItem(const RecordingItem &item)
{
    // Compared before m_item is overwritten. The new copy is kept even when the id is the same, so
    // that the session gets the recording's current fields with the next press.
    const bool another = item.id != m_item.id;
    m_item = item;
    if (!another)
        return;
    // Another recording starts a waveform and envelope of its own.
    PlaybackWaveform *fresh = makeWaveform();
    m_middle->replaceWidget(m_waveform, fresh);
    delete m_waveform;
    m_waveform = fresh;
    // The fresh waveform has no values yet. Presenting the last state again fills it and brings it
    // to the front, if that state's middle is the waveform.
    present(m_shown);
}

void TranscriptPlaybackCard::present(const TranscriptPlayback &playback)
{
    // Stored before the widgets change, because the waveform asks for its position through
    // m_shown.
    m_shown = playback;
    m_play->setSymbol(playback.playSymbol);
    m_play->setAccessibleName(playback.playName);
    m_play->setToolTip(playback.playName);
    m_play->setEnabled(playback.playEnabled);
    m_currentTime->setText(playback.currentTime);
    m_totalTime->setText(playback.totalTime);
    m_speedLabel->setText(playback.rateLabel);
    switch (playback.middle) {
    case TranscriptPlayback::Middle::downloading:
        m_middle->setCurrentWidget(m_downloading);
        break;
    // Both cases share one label and differ only in the text handed in.
    case TranscriptPlayback::Middle::downloadHint:
    case TranscriptPlayback::Middle::unavailable:
        m_middleText->setText(playback.middleText);
        m_middle->setCurrentWidget(m_middleText);
        break;
    case TranscriptPlayback::Middle::waveform:
        m_waveform->setValues(playback.waveform);
        m_middle->setCurrentWidget(m_waveform);
        break;
    }
}

void TranscriptPlaybackCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(atOpacity(semanticColor(SemanticColor::primary, *this), outlineOpacity), 1));
    painter.setBrush(Qt::NoBrush);
    // A 1 px pen is centred on its path, so the path is drawn half a pixel inside. On a card 300
    // px wide it runs from 0.5 to 299.5 and the stroke covers the outermost pixels whole instead
    // of being clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), outlineRadius, outlineRadius);
}
