// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/ApplicationWorkspace.h>

#include <functional>

// A desktop made of records: the test lists the running applications, picks the one in front and
// announces activations and exits as a window manager and the kernel would.
class FakeApplicationWorkspace final : public ApplicationWorkspace {
    Q_OBJECT
public:
    // Running applications in the system's order; terminated ones may stay listed.
    QList<RunningApplication> applications;
    std::optional<qint32> frontmostPid;
    // False plays a Wayland session whose native windows the workspace cannot see.
    bool seesAllWindows = true;

    std::optional<RunningApplication> frontmostApplication() override;
    bool seesEveryWindow() const override { return seesAllWindows; }
    QList<RunningApplication> runningApplications() override { return applications; }
    std::optional<RunningApplication> runningApplication(qint32 pid) override;

    // Activation requests, in order; each is answered with `acceptsActivation` and, when accepted,
    // handed to `onActivationRequest` (which may bring the application to the front, now or later).
    QList<qint32> activationRequests;
    bool acceptsActivation = true;
    std::function<void(qint32 pid)> onActivationRequest;
    bool requestActivation(qint32 pid) override;

    // Brings the application to the front and announces it; it must be listed.
    void activate(qint32 pid);
    // Removes the application from the list and announces its exit.
    void terminate(qint32 pid);
};
