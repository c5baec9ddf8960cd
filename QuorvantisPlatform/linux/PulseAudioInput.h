// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioInput.h>

#include <QByteArray>

#include <mutex>

struct pa_context;
struct pa_operation;
struct pa_stream;
struct pa_threaded_mainloop;

// The default input of the sound server through its client library (PulseAudio, or PipeWire's
// server of the same protocol). The library's own thread runs the stream and the tap. The stream
// asks the server to run the source in fragments of two tap buffers: left to itself, a source may
// hand its audio over in blocks of seconds, and the first audio of a recording would come that
// late.
class PulseAudioInput final : public AudioInput {
public:
    PulseAudioInput();
    PulseAudioInput(const PulseAudioInput &) = delete;
    PulseAudioInput &operator=(const PulseAudioInput &) = delete;
    ~PulseAudioInput() override;

    AudioFormat deviceFormat() const override;
    AudioFormat processingFormat() const override;
    void installTap(int framesPerBuffer, const AudioFormat &format, Tap tap) override;
    void removeTap() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    class MainLoopLock;

    // The rest run with the main loop locked, on another thread than the loop's own.

    // Connects to the server unless connected; throws AudioInputError when it cannot.
    void connectContext() const;
    void releaseContext() const;
    // Waits for `done` or the server's reply deadline; true when `done` holds.
    template<typename Done>
    bool waitUntil(Done done) const;
    // Waits for an operation to complete and releases it; false when it did not in time.
    bool finish(pa_operation *operation) const;
    void stopStream();

    // On the loop's thread.
    void readAvailable();
    void configurationChanged();

    pa_threaded_mainloop *m_mainLoop;
    mutable pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    QByteArray m_pending;
    int m_framesPerBuffer = 0;
    AudioFormat m_tapFormat;
    Tap m_tap;

    std::mutex m_handlerMutex;
    std::function<void()> m_configurationHandler;
};
