// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// What the installed application knows about itself: the folder of its own data files, the folder
// of its helper programs and the information keys compiled into it.
class BundleInfo {
public:
    // The variant of the speech recognizer shipped with the application, when one is.
    static constexpr const char *kLocalRuntimeVariantKey = "QuorvantisLocalRuntimeVariant";
    // The update feed's https address and the base64 Ed25519 key that signs the updates, in a
    // build configured for updates.
    static constexpr const char *kUpdateFeedURLKey = "QuorvantisUpdateFeedURL";
    static constexpr const char *kUpdatePublicKeyKey = "QuorvantisUpdatePublicKey";

    virtual ~BundleInfo() = default;

    // The application's data folder; nothing when it cannot be told.
    virtual std::optional<QString> resourcesDirectory() const = 0;
    // The folder of the helper programs installed with the application; nothing when it is not
    // there, as when the application runs from somewhere other than its installation.
    virtual std::optional<QString> helperDirectory() const = 0;
    // The text under `key`; nothing when this build has no such key.
    virtual std::optional<QString> informationString(const QString &key) const = 0;

    // The speech recognizer shipped with the application: Helpers/whisper-cli in its data folder,
    // when that is an executable file.
    std::optional<QString> includedLocalRuntime() const;
};
