// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

class QCheckBox;
class QPushButton;
class RecordingEngine;
class ShortcutRecorder;

// The "Recording Shortcut" section of the library's settings: the engine's recording shortcut,
// recorded or reset to F5, the hold key as a second trigger, and the warnings about both. Every
// change is stored at once and the engine checks its triggers again. Without a global-shortcut
// package in the engine's operations there is no shortcut to record, and the row's controls are
// left out. Main thread only.
class RecordingShortcutSection final : public QGroupBox {
    Q_OBJECT

public:
    // The engine outlives the section.
    explicit RecordingShortcutSection(RecordingEngine &engine, QWidget *parent = nullptr);

    // Stores F5 without modifiers for the recording shortcut.
    void resetToF5();

private:
    void refresh();

    RecordingEngine &m_engine;
    ShortcutRecorder *m_recorder = nullptr;
    QCheckBox *m_holdKey;
};
