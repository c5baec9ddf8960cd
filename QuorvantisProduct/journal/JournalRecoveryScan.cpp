// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalRecoveryScan.h"

#include "JournalFiles.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLib/capture/CaptureWav.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {
QString standardized(const QString &path)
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
        if (m_request.preservingJournal && standardized(journal) == standardized(*m_request.preservingJournal))
            continue;
        if (!parseUuid(name))
            continue;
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

    QUrl audioURL = m_request.existingAudio.value(manifest.captureID);
    if (!JournalFiles::isOwnedAudio(audioURL, m_audioFolder)) {
        JournalFiles::createDirectory(m_audioFolder);
        const QString target = m_audioFolder + QStringLiteral("/recovered-") + manifest.captureID + QStringLiteral(".wav");
        JournalFiles::promoteWAV(audio.descriptor(), payload, target, m_request.hooks.beforePromotionSync);
        audioURL = QUrl::fromLocalFile(target);
    }
    return std::make_shared<CaptureJournalRecovery>(manifest, audioURL, payload, journal, std::move(audio));
}

std::shared_ptr<CaptureJournalRecovery> JournalRecoveryScan::settleWithoutAudio(const QString &journal)
{
    if (JournalFiles::entryExists(journal + QStringLiteral("/manifest.json"))
        && !JournalFiles::readManifest(journal).discarded)
        throw ProductError::storage();
    JournalFiles::removeJournal(journal);
    return nullptr;
}
