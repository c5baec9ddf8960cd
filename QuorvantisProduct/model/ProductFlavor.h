// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// One of the two builds of the application; every identity string derives from it. The
// application always runs as `production` (`current()`); `development` exists only as values.
class ProductFlavor {
public:
    enum Case { development, production };

    constexpr ProductFlavor(Case flavor)
        : m_case(flavor)
    {
    }

    static constexpr ProductFlavor current() { return production; }
    // Every flavour, in the order of `Case`.
    static QList<ProductFlavor> allCases();
    // The exact case name only; any other text is no value.
    static std::optional<ProductFlavor> fromRawValue(const QString &rawValue);

    constexpr Case value() const { return m_case; }
    QString rawValue() const;

    // "Quorvantis Dev" or "Quorvantis".
    QString displayName() const;
    // The reverse-DNS application id, also the id of the desktop file: ".dev" or ".app" at the end.
    QString bundleIdentifier() const;
    // The secret-store service of the hosted sign-in.
    QString keychainService() const;
    // The name the global recording shortcut is registered under.
    QString recordingShortcutName() const;
    // The URL scheme the browser's sign-in hands back to.
    QString callbackScheme() const;
    // The state folder inside `applicationSupport`, named after the display name. Nothing is
    // created.
    QString stateDirectory(const QString &applicationSupport) const;

    constexpr bool operator==(const ProductFlavor &) const = default;

private:
    Case m_case;
};

inline size_t qHash(ProductFlavor flavor, size_t seed = 0)
{
    return qHash(int(flavor.value()), seed);
}
