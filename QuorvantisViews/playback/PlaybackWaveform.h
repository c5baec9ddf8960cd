// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioWaveform.h"
#include "PositionBinding.h"

#include <QuorvantisFoundation/Cancellation.h>

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QSlider;
class QStackedLayout;
class WaveformSlider;

// The playback position of one recording as the transcript page shows it: its waveform, which
// doubles as a seek slider, once the audio file's envelope is read, and until then a plain slider.
// The envelope follows the file: a new file clears it and loads the next, and the envelope of a
// file that is no longer shown is dropped, whether its load succeeded or failed. A file that cannot
// be analysed keeps the plain slider, and still plays and seeks. 28 px high. Main thread.
class PlaybackWaveform final : public QWidget {
    Q_OBJECT

public:
    // What the owner shows: the audio file (none: no file), its length in seconds, and whether the
    // user may move the position.
    struct Values {
        std::optional<QUrl> audioURL {};
        double duration = 0;
        bool enabled = false;
    };

    // How an envelope is loaded: AudioWaveform::load, or a test's stand-in.
    using Loader = std::function<QCoro::Task<AudioWaveform>(QUrl url, int bins, CancellationToken token)>;

    static constexpr int kBins = 96;

    // The loads start on a later turn of the main loop.
    PlaybackWaveform(PositionBinding position, const Values &values, QWidget *parent = nullptr, Loader load = {});
    ~PlaybackWaveform() override;

    // Shows the owner's current values and reads the position again; another audio file restarts
    // the envelope's load.
    void setValues(const Values &values);

    const std::optional<AudioWaveform> &envelope() const { return m_envelope; }

private:
    void startLoad();
    void setEnvelope(std::optional<AudioWaveform> envelope);
    void showValues();
    static QCoro::Task<void> loadEnvelope(QPointer<PlaybackWaveform> view, quint64 generation, QUrl url, Loader load,
                                          CancellationToken token);

    PositionBinding m_position;
    Values m_values;
    Loader m_load;
    std::optional<AudioWaveform> m_envelope;
    // Advanced with every file: a load's result is taken only while it still matches.
    quint64 m_generation = 0;
    std::optional<CancellationSource> m_loading;
    QStackedLayout *m_stack;
    QSlider *m_plain;
    WaveformSlider *m_waveform;
};
