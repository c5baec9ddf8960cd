// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TranscriptControlRules.h"

#include <QuorvantisProduct/model/RecordingItem.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class BorderlessMenuButton;
class PlayPauseButton;
class PlaybackWaveform;
class ProductSession;
class QLabel;
class QMenu;
class QStackedLayout;

// The transcript page's playback card: play and pause, the current time, the download state or
// the waveform, the recording's length and the speed menu in a row, inside a rounded outline.
// It shows what the page hands it (present) and sends the presses to the session.
class TranscriptPlaybackCard final : public QWidget {
    Q_OBJECT

public:
    TranscriptPlaybackCard(ProductSession &session, const RecordingItem &item, const ViewContext &context,
                           QWidget *parent = nullptr);

    void setItem(const RecordingItem &item);
    void present(const TranscriptPlayback &playback);

    PlayPauseButton &playButton() const { return *m_play; }
    QLabel &currentTimeLabel() const { return *m_currentTime; }
    QLabel &totalTimeLabel() const { return *m_totalTime; }
    // The downloading, hint or unavailable text; hidden while the waveform shows.
    QLabel &middleLabel() const { return *m_middleText; }
    PlaybackWaveform &waveform() const { return *m_waveform; }
    BorderlessMenuButton &speedButton() const { return *m_speed; }
    QMenu &speedMenu() const { return *m_speedMenu; }
    TranscriptPlayback::Middle middle() const { return m_shown.middle; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    PlaybackWaveform *makeWaveform();

    ProductSession &m_session;
    RecordingItem m_item;
    ViewContext m_context;
    TranscriptPlayback m_shown;
    PlayPauseButton *m_play;
    QLabel *m_currentTime;
    QStackedLayout *m_middle;
    QWidget *m_downloading;
    QLabel *m_middleText;
    PlaybackWaveform *m_waveform;
    QLabel *m_totalTime;
    QLabel *m_speedLabel;
    QMenu *m_speedMenu;
    BorderlessMenuButton *m_speed;
};
