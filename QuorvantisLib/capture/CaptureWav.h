// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <functional>

// The capture WAV file: a canonical 44-byte RIFF/WAVE header (one "fmt " and one "data" chunk,
// every number little-endian) followed by the PCM exactly as captured, no pad byte.

// Largest PCM payload the header can describe: the RIFF chunk size (payload + 36) is 32 bits.
inline constexpr quint64 kMaxWavPayloadBytes = 4294967259ULL;

inline constexpr qsizetype kWavHeaderBytes = 44;

void appendUInt16LE(QByteArray &data, quint16 value);
void appendUInt32LE(QByteArray &data, quint32 value);

// The 44-byte header of a WAV file whose payload is `payloadBytes` of integer PCM. A payload the
// header cannot describe (more than kMaxWavPayloadBytes) throws UserFacingError.
QByteArray wavHeader(quint64 payloadBytes, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample);

// Writes `pcm` as a WAV file at `path`, replacing any file there atomically. The file is 0600; its
// folder, and any parent it has to create, is made private (0700). A payload the header cannot describe throws
// UserFacingError and writes nothing; file-system failures throw FileError.
void writeWAV(QByteArrayView pcm, quint32 sampleRate, quint16 channelCount, quint16 bitsPerSample,
              const QString &path);

// Writes a capture's PCM to a local file URL; may run on any thread and may throw.
using ProviderAudioWriter = std::function<void(const QByteArray &pcm, const QUrl &destination)>;

// The engine's default writer: 24 kHz mono 16-bit WAV at the URL's local path.
void writeCaptureWav(const QByteArray &pcm, const QUrl &destination);
