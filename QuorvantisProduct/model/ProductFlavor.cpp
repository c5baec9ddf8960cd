// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductFlavor.h"

#include <QuorvantisFoundation/RawValues.h>

#include <QDir>

namespace {
// Maps the two builds to their names and identifiers. The raw value table drives listing, parsing
// and writing, while the other strings are chosen by comparing with `development`. The
// secret-store and shortcut names extend the bundle identifier, so changing that identifier
// changes them as well.
constexpr RawValueTable<ProductFlavor::Case, 2> kProductFlavorRawValues { {
    { ProductFlavor::development, "development" },
    { ProductFlavor::production, "production" },
} };

// The hosted service's domain, quorvantis.tavro.com, reversed.
const QString kReverseDomain = QStringLiteral("com.tavro.quorvantis");
}

QList<ProductFlavor> ProductFlavor::allCases()
{
    QList<ProductFlavor> flavors;
    // Each plain enum value becomes a ProductFlavor through the implicit constructor.
    for (const ProductFlavor::Case flavor : casesOf(kProductFlavorRawValues))
        flavors.append(flavor);
    return flavors;
}

std::optional<ProductFlavor> ProductFlavor::fromRawValue(const QString &rawValue)
{
    const std::optional<Case> flavor = valueOfRaw(kProductFlavorRawValues, rawValue);
    if (!flavor)
        return std::nullopt;
    return ProductFlavor(*flavor);
}

QString ProductFlavor::rawValue() const
{
    return rawValueOf(kProductFlavorRawValues, m_case);
}

QString ProductFlavor::displayName() const
{
    return m_case == development ? QStringLiteral("Quorvantis Dev") : QStringLiteral("Quorvantis");
}

QString ProductFlavor::bundleIdentifier() const
{
    // The suffix keeps the two builds apart in everything derived from it: the secret-store
    // service ends in ".dev.auth" for one and ".app.auth" for the other.
    return kReverseDomain + (m_case == development ? QStringLiteral(".dev") : QStringLiteral(".app"));
}

QString ProductFlavor::keychainService() const
{
    return bundleIdentifier() + QStringLiteral(".auth");
}

QString ProductFlavor::recordingShortcutName() const
{
    return bundleIdentifier() + QStringLiteral(".toggleRecording");
}

QString ProductFlavor::callbackScheme() const
{
    // Written out on its own, not derived from bundleIdentifier(), so a change to the reversed
    // domain leaves the scheme as it is.
    return m_case == development ? QStringLiteral("com.quorvantis.dev") : QStringLiteral("com.quorvantis.app");
}

QString ProductFlavor::stateDirectory(const QString &applicationSupport) const
{
    // Only joins the path. The display name contains a space for `development`, so the folder name
    // does too.
    return QDir(applicationSupport).filePath(displayName());
}
