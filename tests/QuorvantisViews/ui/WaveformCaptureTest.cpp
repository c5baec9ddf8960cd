// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <QuorvantisViews/playback/PlaybackWaveform.h>

#include <QuorvantisLocalIntegration/audio/WavFileError.h>

#include <tests/support/EventLoop.h>
#include <tests/support/ReadyTask.h>
#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/ViewCapture.h>

#include <QtMath>

namespace waveform_capture_test {
const QSize kSize { 400, 28 };

// 96 levels that rise and fall like speech, with a pause in the middle.
AudioWaveform speechEnvelope()
{
    AudioWaveform envelope { {}, 98304 };
    for (int bin = 0; bin < 96; ++bin) {
        // A fast wave is shaped by a slow one and negative products are cut to 0, so levels
        // outside the pause stay between 0.05 and 0.95. Bin 0 gives 0.05; bin 3 gives about 0.05 +
        // 0.9 × 0.54 = 0.53. Bins 44 to 49 drop to 0.01.
        const double words = qMax(0.0, qSin(bin * 0.55) * qSin(bin * 0.09 + 0.3));
        envelope.levels.append(bin >= 44 && bin < 50 ? 0.01 : 0.05 + 0.9 * words);
    }
    return envelope;
}

// What a file that cannot be analysed gives.
QCoro::Task<AudioWaveform> noEnvelope()
{
    throw WavFileError();
    // Never reached, but it makes this function a coroutine, so the exception is held in the task
    // and surfaces when it is awaited, not when the loader is called.
    co_return AudioWaveform {};
}

struct CaptureCase {
    // Also used as the googletest parameter name, so it must be unique and hold only letters,
    // digits or underscores.
    const char *state;
    std::optional<AudioWaveform> envelope; // none: the plain slider
    double position;
    bool enabled;
    bool reference;
};

class WaveformCapture : public DeterministicViewFixture, public testing::WithParamInterface<CaptureCase> {};

TEST_P(WaveformCapture, DrawsTheState)
{
    const CaptureCase &shown = GetParam();
    double position = shown.position;
    // Ignores its arguments, so the path given to the view need not exist.
    const PlaybackWaveform::Loader load = [envelope = shown.envelope](QUrl, int, CancellationToken) {
        if (envelope)
            return readyTask(*envelope);
        return noEnvelope();
    };
    // The view reads `position` by reference, so that local must outlive it. Seeks are discarded.
    PlaybackWaveform view({ [&position] { return position; }, [](double) {} },
                          { .audioURL = QUrl::fromLocalFile(QStringLiteral("/recordings/capture.wav")), .duration = 12,
                            .enabled = shown.enabled },
                          nullptr, load);
    // For "plain" no envelope is expected, so this holds without one; the other cases wait for
    // theirs.
    ASSERT_TRUE(runUntil([&] { return view.envelope().has_value() == shown.envelope.has_value(); }));
    QCoreApplication::processEvents();

    ViewCapture capture(QStringLiteral("waveform"));
    ASSERT_TRUE(capture.capture(view, kSize, QString::fromLatin1(shown.state)));
    if (shown.reference) {
        expectMatchesReference(capture.light(), QStringLiteral("waveform/%1-light").arg(QLatin1String(shown.state)));
        expectMatchesReference(capture.dark(), QStringLiteral("waveform/%1-dark").arg(QLatin1String(shown.state)));
    }
}

// "silent" has an envelope of 96 zero levels, unlike "plain", which has none and so shows the
// slider.
INSTANTIATE_TEST_SUITE_P(Views, WaveformCapture,
                         testing::Values(CaptureCase { "enabled", speechEnvelope(), 6, true, true },
                                         CaptureCase { "disabled", speechEnvelope(), 0, false, true },
                                         CaptureCase { "silent", AudioWaveform { QList<double>(96, 0), 98304 }, 6, true, false },
                                         CaptureCase { "plain", std::nullopt, 3.2, true, false }),
                         [](const auto &info) { return std::string(info.param.state); });
}
