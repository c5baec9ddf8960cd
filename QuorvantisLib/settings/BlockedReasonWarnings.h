// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/engine/BlockedReason.h>

#include <QList>
#include <QWidget>

class QVBoxLayout;
class RecordingEngine;

// The engine's blocked reasons of one kind as warnings, in the engine's order: those about its
// own triggers, or the one about the last delivery. A reason whose remedy is the accessibility
// settings is followed by "Open Accessibility Settings". Rebuilt only when the reasons change.
// Main thread only.
class BlockedReasonWarnings final : public QWidget {
    Q_OBJECT

public:
    // The engine outlives the warnings.
    BlockedReasonWarnings(RecordingEngine &engine, bool triggerHealth, QWidget *parent = nullptr);

    const QList<BlockedReasonEntry> &entries() const { return m_entries; }

Q_SIGNALS:
    // The warnings shown changed.
    void entriesChanged();

private:
    void refresh();

    RecordingEngine &m_engine;
    const bool m_triggerHealth;
    QList<BlockedReasonEntry> m_entries;
    QVBoxLayout *m_layout;
};
