// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QSet>
#include <QUuid>

#include <mutex>

// Counts background work that quitting or updating must not cut off. A holder takes a ticket with
// begin() before it creates the work's task, hands it to the task, and the task gives it back with
// end() on every way out; the holder is ready to quit only while its tracker is idle. Shared by
// reference between the holder and its tasks; every member may be called from any thread.
class ProductWorkTracker {
public:
    ProductWorkTracker() = default;
    ProductWorkTracker(const ProductWorkTracker &) = delete;
    ProductWorkTracker &operator=(const ProductWorkTracker &) = delete;

    // A new ticket, in flight until the first end() that names it.
    QUuid begin();
    // Gives a ticket back; one never issued, or already given back, is ignored.
    void end(const QUuid &ticket);
    bool isIdle() const;

private:
    // Held only for the one set operation: never across a call out or a signal.
    mutable std::mutex m_lock;
    QSet<QUuid> m_tickets;
};

// Why an update, a quit or a Library or capture operation was refused, or why quitting could not
// finish; each kind carries the sentence the user sees.
class ProductUpdateError : public UserFacingError {
public:
    enum class Kind {
        busy, // a recording is open or work is in flight; nothing changed
        unavailable, // not offered by this build or driver
        cleanup, // preparing to quit failed part-way; the application stays open
    };

    explicit ProductUpdateError(Kind kind);

    Kind kind() const { return m_kind; }
    bool operator==(const ProductUpdateError &other) const { return m_kind == other.m_kind; }

private:
    Kind m_kind;
};
