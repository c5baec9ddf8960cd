// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioInput.h>

#include <atomic>
#include <mutex>
#include <optional>

// A microphone driven by the test: deliver() plays the audio thread and hands a buffer to the
// tap on the calling thread.
class FakeAudioInput final : public AudioInput {
public:
    AudioFormat device{48000, 2, AudioSampleFormat::float32};
    AudioFormat processing{48000, 2, AudioSampleFormat::float32};
    // When set, start() fails with this reason.
    std::optional<QString> startFailure;

    AudioFormat deviceFormat() const override { return device; }
    AudioFormat processingFormat() const override { return processing; }

    void installTap(int framesPerBuffer, const AudioFormat &format, Tap tap) override
    {
        const std::lock_guard lock(m_tapMutex);
        m_tapFrames = framesPerBuffer;
        m_tapFormat = format;
        m_tap = std::move(tap);
    }
    void removeTap() override
    {
        const std::lock_guard lock(m_tapMutex);
        m_tap = nullptr;
    }
    void start() override
    {
        if (startFailure)
            throw AudioInputError(*startFailure);
        m_running = true;
    }
    void stop() override { m_running = false; }
    bool isRunning() const override { return m_running; }
    void setConfigurationChangeHandler(std::function<void()> handler) override
    {
        const std::lock_guard lock(m_handlerMutex);
        m_handler = std::move(handler);
    }

    // Runs the tap with `buffer` unless none is installed; the tap holds the lock that
    // removeTap() waits for, as a real audio thread would.
    bool deliver(const AudioBuffer &buffer)
    {
        const std::lock_guard lock(m_tapMutex);
        if (!m_tap)
            return false;
        m_tap(buffer);
        return true;
    }
    void changeConfiguration()
    {
        const std::lock_guard lock(m_handlerMutex);
        if (m_handler)
            m_handler();
    }
    bool hasTap() const
    {
        const std::lock_guard lock(m_tapMutex);
        return bool(m_tap);
    }
    bool hasConfigurationHandler() const
    {
        const std::lock_guard lock(m_handlerMutex);
        return bool(m_handler);
    }
    std::pair<int, AudioFormat> tap() const
    {
        const std::lock_guard lock(m_tapMutex);
        return {m_tapFrames, m_tapFormat};
    }

private:
    mutable std::mutex m_tapMutex;
    int m_tapFrames = 0;
    AudioFormat m_tapFormat;
    Tap m_tap;
    mutable std::mutex m_handlerMutex;
    std::function<void()> m_handler;
    std::atomic<bool> m_running = false;
};
