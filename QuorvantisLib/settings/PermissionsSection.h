// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGroupBox>

class QLabel;
class RecordingEngine;

// The "Permissions" section of the library's settings: whether the microphone may be used and
// whether the desktop's accessibility support lets the engine see and send keys, read from the
// engine each time it announces a change, with the engine's requests and its settings page.
// Main thread only.
class PermissionsSection final : public QGroupBox {
    Q_OBJECT

public:
    // The engine outlives the section.
    explicit PermissionsSection(RecordingEngine &engine, QWidget *parent = nullptr);

    QString microphoneStatus() const;
    QString accessibilityStatus() const;

private:
    void refresh();

    RecordingEngine &m_engine;
    QLabel *m_microphone;
    QLabel *m_accessibility;
};
