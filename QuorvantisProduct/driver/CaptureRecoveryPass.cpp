// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureRecoveryPass.h"

#include "PublicEngineDriver.h"

#include <QuorvantisFoundation/MainThread.h>
#include <QuorvantisLib/engine/BlockingOperation.h>
#include <QuorvantisProduct/model/OriginStation.h>

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

namespace {

const QString kInterruptedRecording = QStringLiteral("Interrupted recording");
const QString kNotRecovered = QStringLiteral("Some interrupted audio could not be recovered. Its files were kept on "
                                             "this computer. You can still start a new recording.");
// 24000 samples a second, 2 bytes a sample, one channel.
constexpr double kPCMBytesPerSecond = 48000;

// Makes two spellings of one path comparable: absolute, with "." and ".." and doubled separators
// folded as text. Symbolic links are not resolved, so a folder reached through a link still
// compares as different.
QString standardized(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// An entry with no state equals none of the three, so it keeps the duration it has.
bool mayTakeRecoveredDuration(const std::optional<RecordingTranscriptionState> &state)
{
    return state == RecordingTranscriptionState::pending || state == RecordingTranscriptionState::failed
        || state == RecordingTranscriptionState::interrupted;
}

RecordingItem recoveredEntry(const CaptureJournal::Recovery &record)
{
    const CaptureJournalManifest &manifest = record.manifest();
    // The length comes from the byte count: 480000 bytes are 10 seconds. The conversion to double
    // keeps part seconds, so 24000 bytes give 0.5 and not 0.
    return RecordingItem::make({.id = manifest.captureID,
                                .title = kInterruptedRecording,
                                .createdAt = manifest.createdAt,
                                .duration = double(record.byteCount()) / kPCMBytesPerSecond,
                                .segments = {},
                                .audioURL = record.audioURL(),
                                .isSaved = true,
                                .transcriptionState = RecordingTranscriptionState::interrupted,
                                .originStation = manifest.originStation,
                                .originDeviceID = manifest.originDeviceID});
}

// Brings an entry the Library already lists up to date with its journal. Merging the same record
// again changes nothing, and an origin the entry already has wins over the manifest's.
void mergeInto(RecordingItem &entry, const CaptureJournal::Recovery &record)
{
    const CaptureJournalManifest &manifest = record.manifest();
    // Must come before the new address is stored below: the old one tells whether the entry's
    // length was taken from other audio.
    if (entry.audioURL != record.audioURL() && mayTakeRecoveredDuration(entry.transcriptionState))
        entry.duration = double(record.byteCount()) / kPCMBytesPerSecond;
    entry.audioURL = record.audioURL();
    if (!entry.originStation)
        entry.originStation = manifest.originStation;
    if (!entry.originDeviceID)
        entry.originDeviceID = manifest.originDeviceID;
}

// The ids of a Library's entries, and the audio of each that has one (of an id listed twice, the
// first).
struct CaptureRecoveryPassKnownEntries {
    QSet<QString> ids;
    QHash<QString, QUrl> audio;
};

// Reads only the list it is handed, so it can run on a worker. Keeping the first audio of a
// repeated id agrees with merged() and audioOfEntry(), which also stop at the first match.
CaptureRecoveryPassKnownEntries captureRecoveryPassKnownEntries(const QList<RecordingItem> &recordings)
{
    CaptureRecoveryPassKnownEntries known;
    known.ids.reserve(recordings.size());
    for (const RecordingItem &entry : recordings) {
        known.ids.insert(entry.id);
        if (entry.audioURL && !known.audio.contains(entry.id))
            known.audio.insert(entry.id, *entry.audioURL);
    }
    return known;
}

} // namespace

// Turns journals left by interrupted captures into Library entries: scan, merge into the driver's
// list, save the list, confirm that audio and Library file are stored, and only then retire the
// journals. That order is the rule to keep, as a pass that fails earlier has not yet given up a
// journal. The pass lives in this coroutine's frame, which holds it and its share of the driver
// through the waits.
QCoro::Task<void> CaptureRecoveryPass::run(std::shared_ptr<PublicEngineDriver> driver, QUuid lifecycle,
                                           std::shared_ptr<CaptureJournal> resolving, OperationScope scope)
{
    CaptureRecoveryPass pass(std::move(driver), lifecycle, std::move(resolving), std::move(scope));
    QCoro::Task<void> performing = pass.perform();
    co_await std::move(performing);
}

CaptureRecoveryPass::CaptureRecoveryPass(std::shared_ptr<PublicEngineDriver> driver, QUuid lifecycle,
                                         std::shared_ptr<CaptureJournal> resolving, OperationScope scope)
    : m_driver(std::move(driver))
    , m_lifecycle(lifecycle)
    , m_resolving(std::move(resolving))
    , m_scope(std::move(scope))
{
}

QCoro::Task<void> CaptureRecoveryPass::perform()
{
    // Stays good across the waits below because m_driver shares ownership of the driver.
    PublicEngineDriver &driver = *m_driver;
    // Gathered off the main thread from the list as it is now: a large Library takes a while.
    const SharedTask<CaptureRecoveryPassKnownEntries> gathering(
        BlockingOperation::run([recordings = driver.m_recordings] { return captureRecoveryPassKnownEntries(recordings); }));
    CaptureRecoveryPassKnownEntries known = co_await gathering;
    requireCurrent();
    // Only the ids are moved out; the audio map is still needed by the scan.
    m_idsAtStart = std::move(known.ids);

    const SharedTask<Records> scanning(CaptureJournal::recover({.libraryFolder = driver.m_directory,
                                                                .existingAudio = known.audio,
                                                                .hooks = driver.m_journalHooks,
                                                                .preservingJournal = preservedJournal(),
                                                                .onInvalidJournal = invalidJournalReporter()}));
    const Records records = co_await scanning;
    // A pass that ends before retiring a journal gives it back at once: its records may outlive
    // the pass in the scan's future, and their locks would hide the journals from the next pass.
    const auto giveBack = qScopeGuard([&records] {
        for (const std::shared_ptr<CaptureJournal::Recovery> &record : records)
            record->release();
    });
    requireCurrent();
    // Nothing found means no write and no library event.
    if (records.empty())
        co_return;

    // The capture being resolved is checked before anything is merged, so one pending deletion
    // ends the pass with the Library unchanged. retire() checks again, since that can change
    // during the waits in between.
    if (m_resolving) {
        const auto own = std::find_if(records.cbegin(), records.cend(),
                                      [this](const auto &record) { return isResolving(*record); });
        if (own != records.cend())
            driver.validateCaptureSavingContext(m_lifecycle, (*own)->manifest().captureID);
    }

    // A list for each id, because two journals may carry the same capture id.
    for (const std::shared_ptr<CaptureJournal::Recovery> &record : records)
        driver.m_recoveriesAwaitingRetention[record->manifest().captureID].push_back(record);
    // Declared after giveBack, so on the way out it runs first: the driver drops its references,
    // then the records are released.
    const auto forget = qScopeGuard([&driver] { driver.m_recoveriesAwaitingRetention.clear(); });

    // What remains is the ids listed at the start and gone now. Starting with A and B and finding
    // B and C leaves A: merged() does not bring A back, and retire() removes its audio. An id that
    // was not listed at the start is not in the set, so its recording gets a new entry.
    m_removedDuringScan = m_idsAtStart;
    for (const RecordingItem &entry : std::as_const(driver.m_recordings))
        m_removedDuringScan.remove(entry.id);
    // Merged in memory at once, so that a write handed over meanwhile holds the recovered entries
    // too; the file is written on the writer's thread.
    const QList<RecordingItem> library = merged(records);
    // The old list is kept so that a failed save can be undone.
    const QList<RecordingItem> before = std::exchange(driver.m_recordings, library);
    const LibraryWriter::Write write = driver.m_libraryWriter->write({driver.m_recordings, driver.m_receipts});
    QCoro::Task<bool> saving = driver.librarySaved(write);
    if (!co_await std::move(saving)) {
        // Not in the file: the Library goes back to what it was, unless it changed meanwhile, and
        // the pass ends with the write's own error.
        if (driver.m_recordings == library)
            driver.m_recordings = before;
        const SharedTask<void> failed(write.done);
        co_await failed;
    }
    requireCurrent();
    driver.send(DriverEvent::library(driver.m_recordings, m_scope));

    // A copy, so the function and what it captured stay alive while its coroutine is waited for,
    // even if the driver's member is replaced meanwhile. An empty one skips the step.
    if (const std::function<QCoro::Task<void>()> barrier = driver.m_beforeRetentionBarrier) {
        QCoro::Task<void> waiting = barrier();
        co_await std::move(waiting);
    }
    requireCurrent();
    QCoro::Task<void> confirming = confirmRetention(records);
    co_await std::move(confirming);
    requireCurrent();
    QCoro::Task<void> retiring = retire(records);
    co_await std::move(retiring);
    requireCurrent();
    // Sent a second time because the list may have changed during the waits since the first.
    driver.send(DriverEvent::library(driver.m_recordings, m_scope));
}

// Goes through the records one at a time and throws on the first failure that still counts, which
// keeps perform() from reaching retire().
QCoro::Task<void> CaptureRecoveryPass::confirmRetention(const Records &records)
{
    const QUrl libraryURL = QUrl::fromLocalFile(LibraryArchive::filePath(m_driver->m_directory));
    for (const std::shared_ptr<CaptureJournal::Recovery> &record : records) {
        const QString &id = record->manifest().captureID;
        // Read before the wait so it can be compared afterwards. The same value again, or none
        // both times, lets the failure through; a different one, such as an entry removed
        // meanwhile, leads to a second try for the Library file alone.
        const std::optional<QUrl> audio = audioOfEntry(id);
        std::exception_ptr failure;
        try {
            const SharedTask<void> flushed(CaptureJournal::confirmRetention(audio, libraryURL));
            co_await flushed;
        } catch (...) {
            // Kept for after the handler, because co_await is not allowed inside a catch block.
            failure = std::current_exception();
        }
        if (!failure)
            continue;
        // The entry's audio changed while it was flushed: only the Library file still matters.
        if (audioOfEntry(id) == audio)
            std::rethrow_exception(failure);
        const SharedTask<void> libraryFlushed(CaptureJournal::confirmRetention(std::nullopt, libraryURL));
        // Not caught: a failure here ends the pass.
        co_await libraryFlushed;
    }
}

// Gives up the journals one by one, once confirmRetention() has passed for all of them. An
// exception leaves the journals after it unretired.
QCoro::Task<void> CaptureRecoveryPass::retire(const Records &records)
{
    PublicEngineDriver &driver = *m_driver;
    for (const std::shared_ptr<CaptureJournal::Recovery> &record : records) {
        const QString &id = record->manifest().captureID;
        // The journal being resolved is given up through the caller's own CaptureJournal object,
        // not through the scan's record of it.
        if (m_resolving && isResolving(*record)) {
            driver.validateCaptureSavingContext(m_lifecycle, id);
            const SharedTask<void> discarded(m_resolving->discard());
            co_await discarded;
        } else {
            const SharedTask<void> retired(record->retire());
            co_await retired;
        }
        requireCurrent();
        // Looked up again after the wait, since the list may have changed. Only a recording that
        // vanished during the scan and is still absent is removed here; one deleted later, say
        // during the flush, is not in m_removedDuringScan and is passed over.
        const bool listed = std::any_of(driver.m_recordings.cbegin(), driver.m_recordings.cend(),
                                        [&id](const RecordingItem &entry) { return entry.id == id; });
        if (m_removedDuringScan.contains(id) && !listed) {
            QCoro::Task<void> removing = driver.removeLocalRecording(id, record->audioURL(), m_scope);
            co_await std::move(removing);
            requireCurrent();
        }
    }
}

// Names the driver's own journal for the scan to preserve while a capture still needs it. A pass
// that resolves a journal names none.
std::optional<QString> CaptureRecoveryPass::preservedJournal() const
{
    const PublicEngineDriver &driver = *m_driver;
    if (m_resolving || !driver.m_captureJournal)
        return std::nullopt;
    // A start sets m_preparingCapture before it asks for recovery, so a journal the driver still
    // holds from the capture before is preserved then too.
    const bool busy = driver.hasUnresolvedCapture() || (driver.m_engine && !driver.m_engine->canStartRecording())
        || driver.m_preparingCapture || driver.m_discardingCapture;
    return busy ? std::optional(driver.m_captureJournal->directory()) : std::nullopt;
}

std::function<void()> CaptureRecoveryPass::invalidJournalReporter() const
{
    // Captures a weak pointer and the lifecycle, not the pass, so it may be called after the pass
    // has ended and does not keep the driver alive. The checks run on the main thread, where a
    // report from an earlier lifecycle is dropped.
    return [driver = std::weak_ptr(m_driver), lifecycle = m_lifecycle] {
        postToMainThread(QCoreApplication::instance(), [driver, lifecycle] {
            const std::shared_ptr<PublicEngineDriver> current = driver.lock();
            if (current && current->m_active && current->m_lifecycle == lifecycle)
                current->send(DriverEvent::failure(kNotRecovered));
        });
    };
}

// Needs m_resolving to be set; both callers test it first.
bool CaptureRecoveryPass::isResolving(const CaptureJournal::Recovery &record) const
{
    return standardized(record.directory()) == standardized(m_resolving->directory());
}

// Works on a copy and leaves the driver's list alone; perform() swaps the result in. With two
// records of one new capture, the first appends an entry and the second is merged into it, which
// replaces its audio and, if the address differs, its duration.
QList<RecordingItem> CaptureRecoveryPass::merged(const Records &records) const
{
    QList<RecordingItem> library = m_driver->m_recordings;
    for (const std::shared_ptr<CaptureJournal::Recovery> &record : records) {
        const QString &id = record->manifest().captureID;
        if (m_removedDuringScan.contains(id))
            continue;
        const auto entry = std::find_if(library.begin(), library.end(),
                                        [&id](const RecordingItem &item) { return item.id == id; });
        if (entry == library.end())
            library.append(recoveredEntry(*record));
        else
            mergeInto(*entry, *record);
    }
    return library;
}

// No value means either that the id is not listed or that its entry has no audio;
// confirmRetention() treats both alike.
std::optional<QUrl> CaptureRecoveryPass::audioOfEntry(const QString &id) const
{
    const QList<RecordingItem> &library = m_driver->m_recordings;
    const auto entry = std::find_if(library.cbegin(), library.cend(),
                                    [&id](const RecordingItem &item) { return item.id == id; });
    return entry == library.cend() ? std::nullopt : entry->audioURL;
}

// Called after waits, because the driver may be deactivated or begin another lifecycle while the
// pass is suspended. The exception unwinds through perform(), whose guards then clean up.
void CaptureRecoveryPass::requireCurrent() const
{
    if (!m_driver->m_active || m_driver->m_lifecycle != m_lifecycle)
        throw CancellationError();
}
