// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShortcutStore.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDebug>
#include <QFileInfo>
#include <QJsonDocument>

#include <limits>

namespace {
// Far more than any number of shortcuts a person records.
constexpr qint64 kMaxStoreBytes = 256 * 1024;

// The value is checked as 64 bits before it is narrowed: 4294967296 would otherwise wrap to 0, and
// -1 to the largest word.
quint32 requireWord(const QJsonObject &object, const QString &key)
{
    const qint64 value = json::requireInteger(object, key);
    if (value < 0 || value > std::numeric_limits<quint32>::max())
        throw JsonError(QStringLiteral("\"%1\" is out of range").arg(key));
    return quint32(value);
}

// All or nothing: one bad entry throws, and the entries read before it are lost with it.
QMap<QString, KeyCombination> parse(const QByteArray &bytes)
{
    QMap<QString, KeyCombination> combinations;
    const QJsonObject root = json::parseObject(bytes);
    for (auto entry = root.begin(); entry != root.end(); ++entry) {
        const QJsonObject fields = json::requireObject(root, entry.key());
        const KeyCombination combination{requireWord(fields, QStringLiteral("keysym")),
            requireWord(fields, QStringLiteral("modifiers"))};
        // Keysym 0 is KeyCombination's empty value and names no key. The mask is 1 + 4 + 8 + 64 =
        // 77, so modifiers of 5 (Shift and Control) pass while 2 is refused.
        if (combination.keysym == 0 || (combination.modifiers & ~KeyCombination::kModifierMask) != 0)
            throw JsonError(QStringLiteral("\"%1\" is not a key combination").arg(entry.key()));
        combinations.insert(entry.key(), combination);
    }
    return combinations;
}
}

ShortcutStore::ShortcutStore(QString path)
    : m_path(std::move(path))
{
}

QMap<QString, KeyCombination> ShortcutStore::combinations() const
{
    // exists() follows links and is false for a dangling one. The second test sends such a link on
    // to the read instead of taking it for a missing file.
    if (!QFileInfo(m_path).exists() && !QFileInfo(m_path).isSymLink())
        return {};
    try {
        return parse(readCapped(m_path, kMaxStoreBytes));
    } catch (const UserFacingError &error) {
        qWarning() << "Shortcuts: ignoring" << m_path << "until the next change:" << error.description();
        return {};
    }
}

std::optional<KeyCombination> ShortcutStore::combination(const QString &name) const
{
    const QMap<QString, KeyCombination> all = combinations();
    const auto found = all.constFind(name);
    return found == all.cend() ? std::nullopt : std::optional(*found);
}

// Reads the whole file, changes one entry and writes everything back, so the other names keep
// theirs. Removing a name that has no entry still rewrites the file.
bool ShortcutStore::setCombination(const QString &name, std::optional<KeyCombination> combination)
{
    QMap<QString, KeyCombination> all = combinations();
    if (combination)
        all.insert(name, *combination);
    else
        all.remove(name);
    QJsonObject root;
    // QJsonValue has no constructor for quint32; qint64 holds each such value exactly and picks
    // one overload.
    for (auto entry = all.cbegin(); entry != all.cend(); ++entry)
        root.insert(entry.key(), QJsonObject{{QStringLiteral("keysym"), qint64(entry->keysym)},
                                     {QStringLiteral("modifiers"), qint64(entry->modifiers)}});
    try {
        ensurePrivateDirectory(QFileInfo(m_path).absolutePath());
        writeAtomically(m_path, QJsonDocument(root).toJson());
        return true;
    } catch (const UserFacingError &error) {
        qWarning() << "Shortcuts: the key combination of" << name << "was not stored:" << error.description();
        return false;
    }
}
