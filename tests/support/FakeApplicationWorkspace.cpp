// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeApplicationWorkspace.h"

// Answers queries from the test's list of applications and keeps the list, the front pid and the
// signals in step. The front application is looked up by pid at each call, so a front pid that is
// not listed gives none.
std::optional<RunningApplication> FakeApplicationWorkspace::frontmostApplication()
{
    if (!frontmostPid)
        return std::nullopt;
    return runningApplication(*frontmostPid);
}

std::optional<RunningApplication> FakeApplicationWorkspace::runningApplication(qint32 pid)
{
    for (const RunningApplication &application : applications) {
        if (application.pid == pid)
            return application;
    }
    return std::nullopt;
}

bool FakeApplicationWorkspace::requestActivation(qint32 pid)
{
    activationRequests.append(pid);
    // The callback runs before the return, so one that calls activate() has changed the front
    // application by then; a declined request is only recorded.
    if (acceptsActivation && onActivationRequest)
        onActivationRequest(pid);
    return acceptsActivation;
}

void FakeApplicationWorkspace::activate(qint32 pid)
{
    const std::optional<RunningApplication> application = runningApplication(pid);
    if (!application)
        qFatal("FakeApplicationWorkspace: activated pid %d is not listed", pid);
    // Set before the signal, so directly connected slots already see the new front application.
    frontmostPid = pid;
    Q_EMIT applicationActivated(*application);
}

void FakeApplicationWorkspace::terminate(qint32 pid)
{
    // A copy, since the listed record is removed before the signal carries it.
    std::optional<RunningApplication> application = runningApplication(pid);
    if (!application)
        qFatal("FakeApplicationWorkspace: terminated pid %d is not listed", pid);
    applications.removeIf([pid](const RunningApplication &listed) { return listed.pid == pid; });
    if (frontmostPid == pid)
        frontmostPid.reset();
    application->isTerminated = true;
    Q_EMIT applicationTerminated(*application);
}
