// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

// A microphone recorder the test drives: deliver() hands a chunk to the engine's callback as the
// recorder's delivery thread would.
class FakeRecorder final : public PCMRecordingSource {
public:
    explicit FakeRecorder(PCMChunkHandler onChunk, std::optional<QString> startFailure = std::nullopt)
        : m_onChunk(std::move(onChunk))
        , m_startFailure(std::move(startFailure))
    {
    }

    void start() override
    {
        if (m_startFailure)
            throw UserFacingError(*m_startFailure);
        ++starts;
    }
    void stop() override { ++stops; }

    void deliver(const QByteArray &chunk) { m_onChunk(chunk); }

    int starts = 0;
    int stops = 0;

private:
    PCMChunkHandler m_onChunk;
    std::optional<QString> m_startFailure;
};
