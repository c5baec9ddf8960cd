// SPDX-License-Identifier: GPL-3.0-or-later
#include "PreferencesSuite.h"

#include "FilePaths.h"
#include "SecureFiles.h"
#include "Sha256.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <map>

namespace {
constexpr qint64 kMaxFileBytes = 1024 * 1024;

QJsonObject readValues(const QString &path)
{
    if (!QFileInfo::exists(path))
        return {};
    // An unreadable or damaged file yields the defaults; the next write replaces it.
    try {
        const QJsonDocument document = QJsonDocument::fromJson(readCapped(path, kMaxFileBytes));
        return document.object();
    } catch (const FileError &) {
        return {};
    }
}
}

std::shared_ptr<PreferencesSuite> PreferencesSuite::open(const QString &suiteName, const QString &folder)
{
    static std::mutex registryMutex;
    static std::map<std::pair<QString, QString>, std::weak_ptr<PreferencesSuite>> registry;

    const std::lock_guard lock(registryMutex);
    ensurePrivateDirectory(folder);
    const QString canonicalFolder = canonicalPath(QFileInfo(folder).absoluteFilePath());
    std::weak_ptr<PreferencesSuite> &entry = registry[{suiteName, canonicalFolder}];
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
    // The write stays under the lock so that files land in the order of the changes.
    const std::lock_guard lock(m_mutex);
    if (const auto stored = m_values.constFind(key); stored != m_values.constEnd() && *stored == value)
        return;
    m_values.insert(key, value);
    write();
}

void PreferencesSuite::remove(const QString &key)
{
    const std::lock_guard lock(m_mutex);
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    write();
}

void PreferencesSuite::write()
{
    writeAtomically(m_filePath, QJsonDocument(m_values).toJson(QJsonDocument::Indented));
}
