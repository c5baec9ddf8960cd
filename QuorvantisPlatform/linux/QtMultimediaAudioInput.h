// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioInput.h>

#include <QByteArray>
#include <QThread>

#include <exception>
#include <memory>
#include <mutex>

class QAudioSource;
class QIODevice;
class QMediaDevices;

// The default input of the sound server (PulseAudio or PipeWire) through Qt Multimedia. The
// audio source lives on a thread of its own, which also runs the tap; every call from another
// thread hops there and waits.
class QtMultimediaAudioInput final : public AudioInput {
public:
    QtMultimediaAudioInput();
    QtMultimediaAudioInput(const QtMultimediaAudioInput &) = delete;
    QtMultimediaAudioInput &operator=(const QtMultimediaAudioInput &) = delete;
    ~QtMultimediaAudioInput() override;

    AudioFormat deviceFormat() const override;
    AudioFormat processingFormat() const override;
    void installTap(int framesPerBuffer, const AudioFormat &format, Tap tap) override;
    void removeTap() override;
    void start() override;
    void stop() override;
    bool isRunning() const override;
    void setConfigurationChangeHandler(std::function<void()> handler) override;

private:
    // Runs `work` on the audio thread and returns its result or rethrows its exception.
    template<typename Work>
    auto onAudioThread(Work work) const -> decltype(work());

    void startOnAudioThread();
    void stopOnAudioThread();
    void readAvailable();

    QThread m_thread;
    QObject *m_context;   // lives on m_thread; parent of everything the thread owns

    // Touched on the audio thread only.
    QMediaDevices *m_devices = nullptr;
    QAudioSource *m_source = nullptr;
    QIODevice *m_device = nullptr;
    QByteArray m_pending;
    int m_framesPerBuffer = 0;
    AudioFormat m_tapFormat;
    Tap m_tap;

    std::mutex m_handlerMutex;
    std::function<void()> m_configurationHandler;
};
