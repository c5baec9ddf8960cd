// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingWaveformView.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/playback/PlaybackWaveform.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QVBoxLayout>

namespace {
// Shows one recording's waveform and keeps it in step with a session. The view holds only the
// recording's id and looks the recording up anew for each use. File, duration and enabled state
// are pushed into the waveform whenever the session reports a change, while the position goes
// through a binding that reads from the session and seeks in it.
const RecordingItem *recordingIn(const ProductSession &session, const QString &id)
{
    for (const RecordingItem &recording : session.recordings()) {
        if (recording.id == id)
            return &recording;
    }
    return nullptr;
}

bool isCurrent(const ProductSession &session, const QString &id)
{
    return session.playbackID() == id;
}

PlaybackWaveform::Values valuesOf(const ProductSession &session, const QString &id)
{
    const RecordingItem *recording = recordingIn(session, id);
    // A recording the session does not list gives default values instead of a failure.
    if (!recording)
        return {};
    // Only the recording being played takes the player's file and duration, and even then seeking
    // depends on the session.
    if (isCurrent(session, id))
        return { .audioURL = session.playbackAudioURL(), .duration = session.playbackDuration(), .enabled = session.canSeekPlayback(*recording) };
    return { .audioURL = recording->audioURL, .duration = recording->duration, .enabled = false };
}
}

RecordingWaveformView::RecordingWaveformView(ProductSession &session, QString recordingID, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_recordingID(std::move(recordingID))
{
    // Both functions capture `this` and ask the session at call time, so they follow a change of
    // the played recording without being bound again.
    const PositionBinding position {
        [this] { return isCurrent(m_session, m_recordingID) ? m_session.playbackTime() : 0.0; },
        [this](double seconds) {
            // A move for a recording no longer in the session does nothing.
            if (const RecordingItem *recording = recordingIn(m_session, m_recordingID))
                m_session.seekPlayback(*recording, seconds);
        },
    };
    m_waveform = new PlaybackWaveform(position, valuesOf(m_session, m_recordingID));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    // The waveform is made without a parent; adding it to this widget's layout makes the view its
    // owner.
    layout->addWidget(m_waveform);
    (new ViewRefresh(*this, [this] { refresh(); }))->watch(&m_session, &ProductSession::changed);
}

void RecordingWaveformView::refresh()
{
    m_waveform->setValues(valuesOf(m_session, m_recordingID));
}
