// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductFlavor.h>

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <optional>

// The update set-up of a copy that may update itself: the feed it reads and the key that signs
// what it installs.
struct ProductUpdateConfiguration {
    QUrl feedURL;
    // Exactly as the build carries it: the canonical base64 text of a 32-byte Ed25519 key.
    QString publicKey;

    // Only the production flavour, outside the preview, carrying the production bundle identifier
    // and, in `info` (the build's information keys, BundleInfo::kUpdateFeedURLKey and
    // kUpdatePublicKeyKey), an https feed with a host and without user, password, query or
    // fragment, and a canonical key. Throws ProductUpdateError `unavailable` otherwise.
    static ProductUpdateConfiguration validated(ProductFlavor flavor, const std::optional<QString> &bundleIdentifier,
                                                const QVariantMap &info, bool isPreview);

    // The 32 bytes of the key.
    QByteArray publicKeyBytes() const;

    bool operator==(const ProductUpdateConfiguration &) const = default;
};
