// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The contract between the recording engine and a transcription back end. The engine never
// transcribes by itself: every capture streams its PCM into one session of a provider and asks it
// for the final transcript once the capture's WAV file is written.

// What a session is told about its capture. The audio is always signed 16-bit little-endian mono
// PCM at 24 kHz, 48000 bytes per second.
struct RecordingProviderSessionConfiguration {
    static constexpr quint32 sampleRate = 24000;
    static constexpr quint16 channels = 1;
    static constexpr quint16 bitsPerSample = 16;

    QString captureID;   // canonical UUID text
    QString language;    // transcription language code, e.g. "en"

    bool operator==(const RecordingProviderSessionConfiguration &) const = default;
};

// The request for the final transcript of a whole capture, made once its WAV file exists.
struct RecordingTranscriptionRequest {
    QString captureID;
    QUrl audioURL;   // a local file URL of the capture's WAV file
    std::chrono::duration<double> duration{0};   // captured PCM bytes / 48000
    QString language;

    bool operator==(const RecordingTranscriptionRequest &) const = default;
};

struct RecordingProviderResult {
    QString rawText;
    std::optional<QString> processedText;   // a cleaned-up transcript, when the back end made one

    bool operator==(const RecordingProviderResult &) const = default;
};

// The provider path's own failures. Two errors are equal when they are the same kind.
class RecordingProviderError : public UserFacingError {
public:
    enum class Kind { invalidIsolation, noAudio, emptyTranscript };

    explicit RecordingProviderError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const RecordingProviderError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};

// One capture's transcription, driven by the engine: appendPCM() while recording, then either
// inputEnded() and finish(), or cancel() at any time. appendPCM() runs on a background task and
// may overlap cancel() on the main thread, and may even follow it, so a session guards its state.
class RecordingTranscriptionSession {
public:
    virtual ~RecordingTranscriptionSession() = default;

    // One non-empty chunk, in capture order, one call at a time. Never fails.
    virtual void appendPCM(const QByteArray &chunk) = 0;

    // No more audio follows. A back end that needs no end marker leaves this as it is.
    virtual void inputEnded() {}

    // Called at most once, on the main thread. Errors carry complete sentences: the user sees them.
    virtual QCoro::Task<RecordingProviderResult> finish(RecordingTranscriptionRequest request) = 0;

    virtual void cancel() = 0;
};

// Receives the whole current partial transcript (not an increment); called from any thread.
using PartialTranscriptHandler = std::function<void(const QString &partialTranscript)>;

// A transcription back end. The engine makes one session per capture, on the main thread.
class RecordingTranscriptionProvider {
public:
    virtual ~RecordingTranscriptionProvider() = default;

    // Throws when no session can be made; the capture then does not start. The session is shared
    // because the capture's PCM task may still hold it while the engine lets go of it.
    virtual std::shared_ptr<RecordingTranscriptionSession>
    makeSession(const RecordingProviderSessionConfiguration &configuration,
                PartialTranscriptHandler onPartialTranscript) = 0;
};

// The microphone recorder of one capture, held by the engine between start and stop.
class PCMRecordingSource {
public:
    virtual ~PCMRecordingSource() = default;

    // Throws when the capture cannot start.
    virtual void start() = 0;
    virtual void stop() = 0;
};

// Receives the bytes of one PCM chunk; called from any thread.
using PCMChunkHandler = std::function<void(const QByteArray &chunk)>;

// Creates the recorder of a capture around the engine's chunk callback.
using RecorderFactory = std::function<std::shared_ptr<PCMRecordingSource>(PCMChunkHandler onChunk)>;
