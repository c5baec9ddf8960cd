// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

// A named set of typed settings (true/false and text values) kept as a small private JSON file.
// There is one store per suite name and folder per process: every opener of a name in the same
// folder (however the folder is spelled) shares the same object, so a write through one is seen
// by all. A value of another type than asked reads as absent. Thread-safe.
class PreferencesSuite {
public:
    // The suite's file lies in `folder` under a name derived from the suite name (never the raw
    // name, which could hold path characters). Throws FileError when the folder cannot be made
    // private.
    static std::shared_ptr<PreferencesSuite> open(const QString &suiteName, const QString &folder);

    const QString &suiteName() const { return m_suiteName; }
    const QString &filePath() const { return m_filePath; }

    // The stored value of any type, or nothing.
    std::optional<QJsonValue> storedValue(const QString &key) const;
    std::optional<bool> boolValue(const QString &key) const;
    std::optional<QString> textValue(const QString &key) const;

    // Stores and writes the file at once; a value equal to the stored one writes nothing. A failed
    // write keeps the value in memory and throws FileError.
    void setBool(const QString &key, bool value);
    void setText(const QString &key, const QString &value);
    // Removes the value and writes the file; a key that is not stored writes nothing. A failed
    // write keeps the removal in memory and throws FileError.
    void remove(const QString &key);

    PreferencesSuite(QString suiteName, QString filePath, QJsonObject values);

private:
    void store(const QString &key, const QJsonValue &value);
    // Writes the values; the caller holds the lock.
    void write();

    const QString m_suiteName;
    const QString m_filePath;
    mutable std::mutex m_mutex;
    QJsonObject m_values;
};
