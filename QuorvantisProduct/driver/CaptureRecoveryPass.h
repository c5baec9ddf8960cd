// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/journal/CaptureJournal.h>
#include <QuorvantisProduct/model/OperationScope.h>

#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QUuid>
#include <qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PublicEngineDriver;
struct RecordingItem;

// One recovery pass of a PublicEngineDriver: turns the capture journals left in its Library folder
// (by a crash, a failed retention or an interruption) into Library entries, and removes each
// journal only once library.json and the audio it references for that capture are flushed. A
// journal it does not remove stays on disk, and the next pass finds it again.
//
// The steps that touch the driver run on the main thread; the scan, the flushes and the journal
// removals run on the blocking pool. After every wait the pass checks that the driver is still
// active in the generation it started in, and otherwise ends with CancellationError.
class CaptureRecoveryPass {
public:
    using Records = std::vector<std::shared_ptr<CaptureJournal::Recovery>>;

    // Runs a pass for the driver in generation `lifecycle`, keeping the driver alive until it ends.
    static QCoro::Task<void> run(std::shared_ptr<PublicEngineDriver> driver, QUuid lifecycle,
                                 std::shared_ptr<CaptureJournal> resolving, OperationScope scope);

    CaptureRecoveryPass(const CaptureRecoveryPass &) = delete;
    CaptureRecoveryPass &operator=(const CaptureRecoveryPass &) = delete;

private:
    CaptureRecoveryPass(std::shared_ptr<PublicEngineDriver> driver, QUuid lifecycle,
                        std::shared_ptr<CaptureJournal> resolving, OperationScope scope);

    QCoro::Task<void> perform();
    // Flushes, for every record, the audio its entry now references and library.json.
    QCoro::Task<void> confirmRetention(const Records &records);
    // Retires every record's journal (the resolving journal is discarded instead).
    QCoro::Task<void> retire(const Records &records);

    // The journal folders the scan leaves alone: the live capture's, when no journal is resolved.
    std::optional<QString> preservedJournal() const;
    // Reports, once per scan and from any thread, journals that could not be recovered.
    std::function<void()> invalidJournalReporter() const;
    bool isResolving(const CaptureJournal::Recovery &record) const;
    // The Library with every record merged in, except those of entries deleted during the scan.
    QList<RecordingItem> merged(const Records &records) const;
    std::optional<QUrl> audioOfEntry(const QString &id) const;
    void requireCurrent() const;

    const std::shared_ptr<PublicEngineDriver> m_driver;
    const QUuid m_lifecycle;
    const std::shared_ptr<CaptureJournal> m_resolving;
    const OperationScope m_scope;
    QSet<QString> m_idsAtStart;
    QSet<QString> m_removedDuringScan;
};
