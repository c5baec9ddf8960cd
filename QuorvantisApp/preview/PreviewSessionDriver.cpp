// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreviewSessionDriver.h"

#include "PreviewSamples.h"

#include <QUuid>

#include <cmath>

// Imitates a recorder by editing three members, the Library items, the receipts and the current
// snapshot, and sending events about them. Each operation changes its member first and then
// publishes a copy under the caller's scope, so listeners see the finished state. Recorder
// operations publish the snapshot, edits publish both lists, and stopping moves the live text from
// the snapshot into the Library. The clock is kept by reference and must outlive the driver.
PreviewSessionDriver::PreviewSessionDriver(const Clock &clock)
    : m_clock(clock)
{
}

void PreviewSessionDriver::populate()
{
    m_items = PreviewSamples::recordings(m_clock.currentDateTime());
    m_receipts = PreviewSamples::receipts(m_clock.currentDateTime());
    // The empty scope marks a report that no operation asked for.
    publishLibrary({});
}

QList<double> PreviewSessionDriver::activeLevels()
{
    constexpr int count = 36;
    constexpr int quietAtEachEnd = 6;
    QList<double> levels;
    levels.reserve(count);
    for (int k = 0; k < count; ++k) {
        // Indexes 6 to 29 are loud, the six at each end quiet. Quiet levels stay within 0.08 to
        // 0.20 and loud ones within 0.08 to 0.73: index 1 gives about 0.20, index 6 about 0.54.
        const double amplitude = k >= quietAtEachEnd && k < count - quietAtEachEnd ? 0.65 : 0.12;
        levels.append(amplitude * std::abs(std::sin(1.7 * k)) + 0.08);
    }
    return levels;
}

void PreviewSessionDriver::active()
{
    goLive({});
}

// Overwrites these four fields whatever the phase was, so starting again during a capture goes
// back to 12 seconds.
void PreviewSessionDriver::goLive(const OperationScope &scope)
{
    m_snapshot.phase = RecordingPhase::recording;
    m_snapshot.elapsed = 12.0;
    m_snapshot.liveText = QStringLiteral("Keep the first version simple.\nMake the next action clear.");
    m_snapshot.levels = activeLevels();
    publishSnapshot(scope);
}

void PreviewSessionDriver::publishSnapshot(const OperationScope &scope)
{
    send(DriverEvent::snapshot(m_snapshot, scope));
}

// Sends two events, Library first, even if only one list changed.
void PreviewSessionDriver::publishLibrary(const OperationScope &scope)
{
    send(DriverEvent::library(m_items, scope));
    send(DriverEvent::pasteHistory(m_receipts, scope));
}

void PreviewSessionDriver::setPhase(RecordingPhase phase, const OperationScope &scope)
{
    m_snapshot.phase = phase;
    publishSnapshot(scope);
}

QCoro::Task<void> PreviewSessionDriver::start(ProductPreferences, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    goLive(scope);
    // The co_return is what makes this body a coroutine, here and in the operations below that
    // await nothing.
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::pause(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    setPhase(RecordingPhase::paused, scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::resume(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    setPhase(RecordingPhase::recording, scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::stop(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    // Built before the snapshot is reset, because its duration and text come from there. The whole
    // live text becomes one segment starting at 0.
    RecordingItem saved {
        .id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
        .title = QStringLiteral("New recording"),
        .createdAt = ReferenceDate::fromDateTime(m_clock.currentDateTime()),
        .duration = m_snapshot.elapsed,
        .segments = { { QUuid::createUuid(), 0, m_snapshot.liveText } },
        .isSaved = true,
    };
    // Copies the item, since the original is moved into the saved event below. The front position
    // keeps the list newest first.
    m_items.prepend(saved);
    m_snapshot = {};
    publishSnapshot(scope);
    // The session puts the saved recording into its Library itself: no Library event follows.
    send(DriverEvent::saved(std::move(saved), scope));
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::discard(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    // Only the snapshot is dropped; the Library and receipts stay as they were.
    m_snapshot = {};
    publishSnapshot(scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::refresh(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    publishLibrary(scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::rename(QString id, QString title, OperationScope scope,
                                               CancellationToken cancellation)
{
    enterCall(cancellation);
    // Captures `id` by reference, which is fine because the search ends before the coroutine does.
    const auto found = std::find_if(m_items.begin(), m_items.end(), [&](const RecordingItem &item) { return item.id == id; });
    if (found != m_items.end())
        found->title = title;
    publishLibrary(scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::deleteRecording(QString id, OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    // Removes every match, and an unknown id removes none. Receipts that name the recording are
    // kept.
    m_items.removeIf([&](const RecordingItem &item) { return item.id == id; });
    publishLibrary(scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::deletePasteReceipt(QString id, OperationScope scope,
                                                           CancellationToken cancellation)
{
    enterCall(cancellation);
    m_receipts.removeIf([&](const PasteReceipt &receipt) { return receipt.id == id; });
    publishLibrary(scope);
    co_return;
}

QCoro::Task<void> PreviewSessionDriver::clearPasteHistory(OperationScope scope, CancellationToken cancellation)
{
    enterCall(cancellation);
    m_receipts.clear();
    publishLibrary(scope);
    co_return;
}

bool PreviewSessionDriver::isReadyForApplicationTermination() const
{
    // Everything lives in memory, so quitting has no work to wait for, even during a capture.
    return true;
}

QCoro::Task<void> PreviewSessionDriver::prepareForApplicationTermination(OperationScope, CancellationToken cancellation)
{
    enterCall(cancellation);
    co_return;
}
