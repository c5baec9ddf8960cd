// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>

// How the hosted Library tells recordings and paste receipts apart: the service and this computer
// may write the same UUID in different letter cases, so identifiers are compared and stored by
// their key.
namespace HostedIdentifier {

// Canonical UUID text, in either letter case, becomes its lower-case form; any other text is its
// own key, unchanged.
QString key(const QString &identifier);

// Throws the ProductError of two different values saved for one recording.
[[noreturn]] void throwConflict();

// `entries` under their keys. Entries that fall on one key merge when their values are equal;
// different values throw ProductError "Conflicting pending changes refer to the same recording.
// The saved queue was preserved."
template<typename Value>
QMap<QString, Value> keyed(const QMap<QString, Value> &entries)
{
    QMap<QString, Value> result;
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        const QString entryKey = key(entry.key());
        const auto existing = result.constFind(entryKey);
        if (existing == result.cend())
            result.insert(entryKey, entry.value());
        else if (!(*existing == entry.value()))
            throwConflict();
    }
    return result;
}

}
