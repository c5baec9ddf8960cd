// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecordingPasteTarget.h"

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <QObject>

#include <optional>

// Remembers the last external application the user brought to the front, so that a recording
// started from this application's own window still pastes where the user was working. Main
// thread only; starts from the application in front at construction, if it qualifies.
class RecordingPasteTargetTracker final : public QObject {
    Q_OBJECT
public:
    explicit RecordingPasteTargetTracker(ApplicationWorkspace &workspace, QObject *parent = nullptr);

    // The remembered application while that same process instance still runs as a regular
    // application; refreshed from the application in front first.
    std::optional<RecordingPasteTarget> snapshot();

private:
    void observe(const PasteApplicationObservation &observation);
    void terminated(const PasteApplicationObservation &observation);

    const qint32 m_currentPID;
    ApplicationWorkspace &m_workspace;
    std::optional<RecordingPasteTarget> m_lastExternal;
};
