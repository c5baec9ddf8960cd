// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class PlaybackWaveform;
class ProductSession;

// The waveform of one Library recording over the session, bound as the transcript page binds its
// playback block: the session's playing file and position while the recording is the one played,
// else the recording's own file at 0 and disabled; a user's move seeks the session's player. A
// margin of 12 px all round. For the view host and the view tests, until the transcript page shows it.
class RecordingWaveformView final : public QWidget {
    Q_OBJECT

public:
    RecordingWaveformView(ProductSession &session, QString recordingID, QWidget *parent = nullptr);

    PlaybackWaveform &waveform() { return *m_waveform; }

private:
    void refresh();

    ProductSession &m_session;
    QString m_recordingID;
    PlaybackWaveform *m_waveform;
};
