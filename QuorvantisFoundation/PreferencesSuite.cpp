// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesSuite.h"

#include "BackgroundWrites.h"
#include "FileError.h"
#include "FilePaths.h"
#include "SecureFiles.h"
#include "Sha256.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <map>

namespace {
// Keeps settings in memory and mirrors them to a JSON file. Opening goes through a process-wide
// registry, so that openers of the same suite name and folder share one object, and reads touch
// only the values in memory. An edit that changes something takes a number under the values' lock,
// and the write that follows carries this number: it saves only while no later change exists,
// otherwise the later change's own write covers both. Where both locks are needed, the write lock
// is taken before the values' lock.
constexpr qint64 kMaxFileBytes = 1024 * 1024;

QJsonObject readValues(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    // An unreadable or damaged file yields the defaults; the next write replaces it.
    try {
        const QJsonDocument document = QJsonDocument::fromJson(readCapped(path, kMaxFileBytes));
        // Text that does not parse throws nothing: it gives a null document, whose object is
        // empty, and so does a root that is an array.
        return document.object();
    } catch (const FileError &) {
        return {};
    }
}

// An edit that stores `value` under `key`, changing nothing when it is already stored.
std::function<bool(QJsonObject &values)> replacing(const QString &key, const QJsonValue &value)
{
    return [key, value](QJsonObject &values) {
        // Equality includes the type: the text "true" over a stored boolean true counts as a
        // change.
        if (const auto stored = values.constFind(key); stored != values.constEnd() && *stored == value)
            return false;
        values.insert(key, value);
        return true;
    };
}
}

std::shared_ptr<PreferencesSuite> PreferencesSuite::open(const QString &suiteName, const QString &folder)
{
    static std::mutex registryMutex;
    static std::map<std::pair<QString, QString>, std::weak_ptr<PreferencesSuite>> registry;

    // Held until the new suite is registered, so that two threads opening the same name cannot
    // each load the file and end up with separate objects.
    const std::lock_guard lock(registryMutex);
    ensurePrivateDirectory(folder);
    const QString canonicalFolder = canonicalPath(QFileInfo(folder).absoluteFilePath());
    std::weak_ptr<PreferencesSuite> &entry = registry[{suiteName, canonicalFolder}];
    // A fresh entry and one whose last owner has gone both fail to lock, and the file is then read
    // anew; the registry itself keeps no suite alive.
    if (auto existing = entry.lock())
        return existing;
    const QString path = canonicalFolder + QStringLiteral("/preferences-")
                         + sha256Hex(suiteName.toUtf8()).left(32) + QStringLiteral(".json");
    auto suite = std::make_shared<PreferencesSuite>(suiteName, path, readValues(path));
    entry = suite;
    return suite;
}

PreferencesSuite::PreferencesSuite(QString suiteName, QString filePath, QJsonObject values)
    : m_suiteName(std::move(suiteName))
    , m_filePath(std::move(filePath))
    , m_values(std::move(values))
{
}

std::optional<QJsonValue> PreferencesSuite::storedValue(const QString &key) const
{
    const std::lock_guard lock(m_mutex);
    const auto found = m_values.constFind(key);
    if (found == m_values.constEnd())
        return std::nullopt;
    return *found;
}

std::optional<bool> PreferencesSuite::boolValue(const QString &key) const
{
    const std::optional<QJsonValue> value = storedValue(key);
    if (!value || !value->isBool())
        return std::nullopt;
    return value->toBool();
}

std::optional<QString> PreferencesSuite::textValue(const QString &key) const
{
    const std::optional<QJsonValue> value = storedValue(key);
    if (!value || !value->isString())
        return std::nullopt;
    return value->toString();
}

void PreferencesSuite::setBool(const QString &key, bool value)
{
    store(key, value);
}

void PreferencesSuite::setText(const QString &key, const QString &value)
{
    store(key, value);
}

void PreferencesSuite::store(const QString &key, const QJsonValue &value)
{
    // Taken before the change, so that no other store() or remove() comes between the change and
    // its write. A storeBehind() still can, and then its queued write saves both.
    const std::lock_guard writing(m_writeMutex);
    if (const std::optional<quint64> changed = change(replacing(key, value)))
        writeAsOf(*changed);
}

void PreferencesSuite::remove(const QString &key)
{
    const std::lock_guard writing(m_writeMutex);
    const std::optional<quint64> changed = change([&key](QJsonObject &values) {
        if (!values.contains(key))
            return false;
        values.remove(key);
        return true;
    });
    if (changed)
        writeAsOf(*changed);
}

void PreferencesSuite::storeBehind(const QString &key, const QJsonValue &value,
                                   std::function<void(const FileError &)> onFailure)
{
    const std::optional<quint64> changed = change(replacing(key, value));
    if (!changed)
        return;
    // The task holds the suite alive until its write is over. If changes 5 and 6 are both made
    // before the queue runs, the task for 5 finds 6 and returns, and the task for 6 writes the two
    // together.
    backgroundWrites().dispatch([suite = shared_from_this(), asOf = *changed, onFailure = std::move(onFailure)] {
        const std::lock_guard writing(suite->m_writeMutex);
        try {
            suite->writeAsOf(asOf);
        } catch (const FileError &error) {
            if (onFailure)
                onFailure(error);
        }
    });
}

std::optional<quint64> PreferencesSuite::change(const std::function<bool(QJsonObject &values)> &edit)
{
    const std::lock_guard lock(m_mutex);
    if (!edit(m_values))
        return std::nullopt;
    return ++m_changes;
}

void PreferencesSuite::writeAsOf(quint64 asOf)
{
    QJsonObject values;
    {
        const std::lock_guard lock(m_mutex);
        if (m_changes != asOf)
            return;
        // Copied under the lock and written after its release, so that readers do not wait for the
        // disk.
        values = m_values;
    }
    writeAtomically(m_filePath, QJsonDocument(values).toJson(QJsonDocument::Indented));
}
