// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalRecoveryScan.h"

#include "JournalFiles.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisLib/engine/RecordingAudioName.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <unistd.h>

namespace {
const QString kStagingPrefix = QStringLiteral(".preparing-");
// The engine names its file after the moment its recorder started, which follows the making of
// the capture's session (the manifest's createdAt) by the recorder's start-up time.
constexpr qint64 kEngineAudioEarliestSeconds = -1;
constexpr qint64 kEngineAudioLatestSeconds = 10;

QString journalRecoveryScanStandardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isValid(const CaptureJournalManifest &manifest)
{
    return manifest.version == CaptureJournalManifest::kCurrentVersion && parseUuid(manifest.captureID)
        && manifest.committedBytes >= 0 && manifest.committedBytes % 2 == 0
        && quint64(manifest.committedBytes) <= kMaxWavPayloadBytes;
}
}

JournalRecoveryScan::JournalRecoveryScan(JournalRecoveryRequest request)
    : m_request(std::move(request))
{
}

std::vector<std::shared_ptr<CaptureJournalRecovery>> JournalRecoveryScan::run()
{
    const QString root = JournalFiles::canonicalStateDirectory(m_request.libraryFolder);
    const QString journals = root + QStringLiteral("/capture-journals");
    if (!JournalFiles::entryExists(journals))
        return {};
    JournalFiles::requireDirectory(journals);
    m_audioFolder = JournalFiles::audioFolder(root);

    QStringList names = JournalFiles::entryNames(journals);
    std::sort(names.begin(), names.end());

    std::vector<std::shared_ptr<CaptureJournalRecovery>> records;
    bool invalidSeen = false;
    for (const QString &name : std::as_const(names)) {
        const QString journal = journals + u'/' + name;
        if (m_request.preservingJournal && journalRecoveryScanStandardized(journal) == journalRecoveryScanStandardized(*m_request.preservingJournal))
            continue;
        if (!parseUuid(name)) {
            if (name.startsWith(kStagingPrefix) && parseUuid(name.sliced(kStagingPrefix.size())))
                removeIfAbandoned(journal);
            continue;
        }
        try {
            if (std::shared_ptr<CaptureJournalRecovery> record = handle(journal))
                records.push_back(std::move(record));
        } catch (...) {
            if (!m_request.onInvalidJournal)
                throw;
            invalidSeen = true;
        }
    }
    if (invalidSeen)
        m_request.onInvalidJournal();
    return records;
}

std::shared_ptr<CaptureJournalRecovery> JournalRecoveryScan::handle(const QString &journal)
{
    JournalFiles::requireDirectory(journal);
    const QString audioPath = journal + QStringLiteral("/audio.pcm");
    if (!JournalFiles::entryExists(audioPath))
        return settleWithoutAudio(journal);

    std::optional<FileLock> audio;
    try {
        audio = FileLock::tryAcquire(JournalFiles::openRegular(audioPath, true), audioPath);
    } catch (const FileError &) {
        throw ProductError::storage();
    }
    if (!audio)
        return nullptr;   // a live journal
    return recoverLocked(journal, std::move(*audio));
}

std::shared_ptr<CaptureJournalRecovery> JournalRecoveryScan::recoverLocked(const QString &journal, FileLock audio)
{
    if (!JournalFiles::entryExists(journal + QStringLiteral("/manifest.json"))) {
        // Never bound: nothing was recorded into it.
        if (JournalFiles::sizeOf(audio.descriptor()) != 0)
            throw ProductError::storage();
        JournalFiles::removeJournal(journal);
        return nullptr;
    }
    const CaptureJournalManifest manifest = JournalFiles::readManifest(journal);
    if (!isValid(manifest))
        throw ProductError::storage();
    if (manifest.committedBytes == 0 || manifest.discarded) {
        JournalFiles::removeJournal(journal);
        return nullptr;
    }
    qint64 payload = std::min(JournalFiles::sizeOf(audio.descriptor()), manifest.committedBytes);
    payload -= payload % 2;
    if (payload < 2)
        throw ProductError::storage();
    // Two journals of one capture id would be merged into one entry and both deleted.
    if (m_recoveredCaptureIDs.contains(manifest.captureID))
        throw ProductError::storage();

    const Audio kept = audioFor(manifest, audio.descriptor(), payload);
    m_recoveredCaptureIDs.insert(manifest.captureID);
    return std::make_shared<CaptureJournalRecovery>(manifest, kept.url, kept.byteCount, journal, std::move(audio));
}

JournalRecoveryScan::Audio JournalRecoveryScan::audioFor(const CaptureJournalManifest &manifest,
                                                         const FileDescriptor &journal, qint64 payload) const
{
    const QUrl existing = m_request.existingAudio.value(manifest.captureID);
    if (JournalFiles::isOwnedAudio(existing, m_audioFolder)) {
        // An entry whose audio is not this journal's is another capture under the same id.
        if (!JournalFiles::payloadHoldingJournal(existing.toLocalFile(), journal, payload))
            throw ProductError::storage();
        return {existing, payload};
    }
    if (const std::optional<Audio> engines = unreferencedEngineAudio(manifest, journal, payload))
        return *engines;
    JournalFiles::createDirectory(m_audioFolder);
    const QString target = m_audioFolder + QStringLiteral("/recovered-") + manifest.captureID + QStringLiteral(".wav");
    JournalFiles::promoteWAV(journal, payload, target, m_request.hooks.beforePromotionSync);
    return {QUrl::fromLocalFile(target), payload};
}

// The engine's file of this capture that no Library entry references: named for a recorder start
// just after the capture's session was made, and holding the journal's audio. When two files
// qualify, neither is taken.
std::optional<JournalRecoveryScan::Audio>
JournalRecoveryScan::unreferencedEngineAudio(const CaptureJournalManifest &manifest, const FileDescriptor &journal,
                                             qint64 payload) const
{
    QSet<QString> referenced;
    for (const QUrl &url : std::as_const(m_request.existingAudio)) {
        if (!url.isLocalFile())
            continue;
        try {
            referenced.insert(JournalFiles::canonicalStateDirectory(url.toLocalFile()));
        } catch (const std::exception &) {
        }
    }
    const QDateTime created = manifest.createdAt.toDateTime();
    std::optional<Audio> found;
    const QStringList names = QDir(m_audioFolder).entryList({QStringLiteral("recording-*.wav")},
                                                            QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const std::optional<QDateTime> started = recordingAudioStart(name);
        const QString path = m_audioFolder + u'/' + name;
        if (!started || *started < created.addSecs(kEngineAudioEarliestSeconds)
            || *started > created.addSecs(kEngineAudioLatestSeconds) || referenced.contains(path))
            continue;
        const std::optional<qint64> held = JournalFiles::payloadHoldingJournal(path, journal, payload);
        if (!held)
            continue;
        if (found)
            return std::nullopt;
        found = Audio{QUrl::fromLocalFile(path), *held};
    }
    return found;
}

// A preparation folder gets its audio.pcm, created and locked, right after the folder itself; the
// journal folder is then renamed out of it. One whose lock is free, or that never got its
// audio.pcm, was left by a process that died preparing it. The lock is taken first (on an
// audio.pcm made for the purpose when there is none), so a preparation only now starting there
// fails instead of losing its folder unseen. Nothing but an empty audio.pcm and the empty folder is
// deleted; whatever goes wrong leaves the folder, which holds no audio, for a later pass.
void JournalRecoveryScan::removeIfAbandoned(const QString &staging)
{
    try {
        JournalFiles::requireDirectory(staging);
        const QString audioPath = staging + QStringLiteral("/audio.pcm");
        FileDescriptor audio = JournalFiles::entryExists(audioPath) ? JournalFiles::openRegular(audioPath, true)
                                                                    : JournalFiles::createExclusive(audioPath);
        const std::optional<FileLock> lock = FileLock::tryAcquire(std::move(audio), audioPath);
        if (!lock || JournalFiles::sizeOf(lock->descriptor()) != 0)
            return;
        if (::unlink(QFile::encodeName(audioPath).constData()) == 0)
            ::rmdir(QFile::encodeName(staging).constData());
    } catch (const std::exception &) {
    }
}

std::shared_ptr<CaptureJournalRecovery> JournalRecoveryScan::settleWithoutAudio(const QString &journal)
{
    if (JournalFiles::entryExists(journal + QStringLiteral("/manifest.json"))
        && !JournalFiles::readManifest(journal).discarded)
        throw ProductError::storage();
    JournalFiles::removeJournal(journal);
    return nullptr;
}
