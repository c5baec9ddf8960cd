// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalCompletedRecognition.h"

#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>

#include <QCryptographicHash>
#include <QtEndian>

#include <cstring>

namespace {

QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

// Keeps the length and digest of the audio rather than the audio, so a record costs 32 bytes of
// digest in place of up to 960,000 bytes of PCM.
std::optional<LocalCompletedRecognition> LocalCompletedRecognition::make(const LocalPreviewWindow::Snapshot &snapshot,
                                                                         const QString &text,
                                                                         const LocalRecognitionIdentity &identity)
{
    const qint64 bytes = snapshot.audio.size();
    // matches() compares with the whole final recording, so a window starting later could not
    // equal it. An odd count would cut a 16-bit sample in two.
    if (snapshot.start != 0 || bytes < 1 || bytes > kMaximumPCMBytes || bytes % 2 != 0)
        return std::nullopt;
    // The limit counts UTF-8 bytes, not QString units: "é" counts as 2. Trimming serves the test
    // only; the text is stored untrimmed.
    if (trimmedOfUnicodeWhiteSpace(text).isEmpty() || text.toUtf8().size() > LocalPreviewWindow::kMaximumTextBytes)
        return std::nullopt;
    return LocalCompletedRecognition{.pcmBytes = bytes, .pcmSHA256 = sha256(snapshot.audio), .text = text, .identity = identity};
}

bool LocalCompletedRecognition::matches(const QUrl &audioURL, const LocalWhisperConfiguration &configuration,
                                        const QString &language,
                                        const LocalRecognitionFile::CancellationCheck &cancellationCheck) const
{
    if (LocalRecognitionIdentity::Settings(configuration, language) != identity.settings)
        return false;
    QByteArray pcm;
    // An unreadable or differently laid out recording just means no match, so the caller falls
    // back to a fresh run.
    try {
        pcm = readCompletePCM(audioURL);
    } catch (const LocalTranscriptionError &) {
        return false;
    }
    if (pcm.size() != pcmBytes || sha256(pcm) != pcmSHA256)
        return false;
    // Outside the try block, so a cancellation reaches the caller instead of reading as a
    // mismatch. The check is called untested and must not be empty.
    cancellationCheck();
    return identity.matchesContents(cancellationCheck);
}

QByteArray LocalCompletedRecognition::readCompletePCM(const QUrl &audioURL)
{
    // The limit is 960,044 bytes; a longer file is refused by its size before a byte is read.
    const QByteArray file = LocalRecognitionFile::read(audioURL, kWAVHeaderBytes + kMaximumPCMBytes);
    const qint64 length = file.size();
    if (length < kWAVHeaderBytes)
        throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
    const char *header = file.constData();
    const auto u16 = [header](int offset) { return qFromLittleEndian<quint16>(header + offset); };
    const auto u32 = [header](int offset) { return qFromLittleEndian<quint32>(header + offset); };
    const auto tag = [header](int offset, const char *expected) { return std::memcmp(header + offset, expected, 4) == 0; };
    // One second of audio makes a file of 48,044 bytes: RIFF size 48,036, data size 48,000. An
    // extra chunk before the data moves the "data" tag away from offset 36 and is refused. A bare
    // header passes with no PCM, but matches() then fails on the length.
    const bool exact = tag(0, "RIFF") && u32(4) == quint32(length - 8) && tag(8, "WAVE") && tag(12, "fmt ")
        && u32(16) == 16 && u16(20) == 1 && u16(22) == 1 && u32(24) == 24000 && u32(28) == 48000 && u16(32) == 2
        && u16(34) == 16 && tag(36, "data") && u32(40) == quint32(length - kWAVHeaderBytes)
        && (length - kWAVHeaderBytes) % 2 == 0;
    if (!exact)
        throw LocalTranscriptionError(LocalTranscriptionError::Case::audio);
    return file.mid(kWAVHeaderBytes);
}
