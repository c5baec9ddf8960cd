// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteTargetActivation.h"

#include <memory>

namespace {
// Ties the activation phase to the workspace: the handle's callbacks share one context, and each
// readiness check reads the workspace again and leaves the verdict to decideReadiness.
std::optional<PasteApplicationObservation> observe(const std::optional<RunningApplication> &application)
{
    if (!application)
        return std::nullopt;
    return *application;
}
}

PasteActivationReadiness observePasteTargetReadiness(ApplicationWorkspace &workspace,
    const PasteApplicationObservation &expected, bool accessibilityTrusted, bool cancelled,
    bool requiresProcessIdentity)
{
    // The two workspace reads are separate and C++ does not fix their order, so they may show
    // different moments. decideReadiness therefore checks the identity in both.
    return PasteActivation::decideReadiness(expected, observe(workspace.runningApplication(expected.pid)),
        observe(workspace.frontmostApplication()), accessibilityTrusted, cancelled, requiresProcessIdentity);
}

PasteActivation makePasteTargetActivation(ApplicationWorkspace &workspace, PasteTargetActivationContext context)
{
    // Copies of the handle share this one read-only context, which lives as long as the last
    // callback holding it.
    const auto shared = std::make_shared<const PasteTargetActivationContext>(std::move(context));
    return PasteActivation {
        .request = [&workspace, shared] { return workspace.requestActivation(shared->expected.pid); },
        .readiness =
            [&workspace, shared] {
                // Trust and cancellation are asked again on each check, so a change while waiting
                // for focus is noticed.
                return observePasteTargetReadiness(workspace, shared->expected, shared->accessibilityTrusted(),
                    shared->cancelled(), shared->requiresProcessIdentity);
            },
        .report = [shared](const PasteActivationReport &report) { shared->log(report.logLine()); },
    };
}
