// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingPasteTargetTracker.h"

#include <QuorvantisFoundation/MainThread.h>

#include <unistd.h>

RecordingPasteTargetTracker::RecordingPasteTargetTracker(ApplicationWorkspace &workspace, QObject *parent)
    : QObject(parent)
    , m_currentPID(getpid())
    , m_workspace(workspace)
{
    Q_ASSERT(isMainThread());
    if (const std::optional<RunningApplication> front = m_workspace.frontmostApplication())
        observe(*front);
    // The connections end with the tracker, so a late notice never reaches a destroyed one.
    connect(&m_workspace, &ApplicationWorkspace::applicationActivated, this, [this](const RunningApplication &application) {
        observe(application);
    });
    connect(&m_workspace, &ApplicationWorkspace::applicationTerminated, this, [this](const RunningApplication &application) {
        terminated(application);
    });
}

std::optional<RecordingPasteTarget> RecordingPasteTargetTracker::snapshot()
{
    Q_ASSERT(isMainThread());
    // Activation notices can lag behind; the application in front now is the freshest fact. With
    // nothing in front on a desktop the workspace cannot fully see, an unseen window has the focus,
    // and the last application seen is no longer where the user works.
    if (const std::optional<RunningApplication> front = m_workspace.frontmostApplication())
        observe(*front);
    else if (!m_workspace.seesEveryWindow())
        m_lastExternal.reset();
    if (!m_lastExternal)
        return std::nullopt;
    const std::optional<RunningApplication> live = m_workspace.runningApplication(m_lastExternal->processIdentifier);
    if (live && m_lastExternal->matches(*live))
        return m_lastExternal;
    m_lastExternal.reset();
    return std::nullopt;
}

void RecordingPasteTargetTracker::observe(const PasteApplicationObservation &observation)
{
    // This application itself, or one that cannot be pinned to a process instance, leaves the
    // remembered target in place.
    if (std::optional<RecordingPasteTarget> target = RecordingPasteTarget::fromObservation(observation, m_currentPID))
        m_lastExternal = std::move(target);
}

void RecordingPasteTargetTracker::terminated(const PasteApplicationObservation &observation)
{
    if (m_lastExternal && observation.pid == m_lastExternal->processIdentifier
        && observation.bundleIdentifier == m_lastExternal->bundleIdentifier
        && observation.launchDate == m_lastExternal->launchDate)
        m_lastExternal.reset();
}
