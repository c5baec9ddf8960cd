// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/BundleInfo.h>

// The application as installed: its data folder is share/quorvantis and its helper folder
// libexec/quorvantis (where the sandbox launcher is) beside the folder of the running executable
// (found from /proc/self/exe), and its information keys are the build's
// compile-time constants. A build that ships a recognizer defines QUORVANTIS_LOCAL_RUNTIME_VARIANT;
// this one does not, so the key is absent. The update keys come from the CMake cache values
// QUORVANTIS_UPDATE_FEED_URL and QUORVANTIS_UPDATE_PUBLIC_KEY, absent when they are empty.
class InstalledBundleInfo final : public BundleInfo {
public:
    std::optional<QString> resourcesDirectory() const override;
    std::optional<QString> helperDirectory() const override;
    std::optional<QString> informationString(const QString &key) const override;
};
