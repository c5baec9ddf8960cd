// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a permission-request run achieved.
struct PermissionRequestOutcome {
    bool microphoneGranted = false;
    bool accessibilityTrusted = false;

    bool succeeded() const { return microphoneGranted && accessibilityTrusted; }

    bool operator==(const PermissionRequestOutcome &) const = default;
};
