// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class FileError;

// A named set of typed settings (true/false and text values) kept as a small private JSON file.
// There is one store per suite name and folder per process: every opener of a name in the same
// folder (however the folder is spelled) shares the same object, so a write through one is seen
// by all. A value of another type than asked reads as absent. Thread-safe; a reader never waits
// for a write of the file.
class PreferencesSuite : public std::enable_shared_from_this<PreferencesSuite> {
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

    // Stores and writes the file at once (unless a change made meanwhile is still to write it); a
    // value equal to the stored one writes nothing. A failed write keeps the value in memory and
    // throws FileError.
    void setBool(const QString &key, bool value);
    void setText(const QString &key, const QString &value);
    // Removes the value and writes the file; a key that is not stored writes nothing. A failed
    // write keeps the removal in memory and throws FileError.
    void remove(const QString &key);
    // Stores at once and leaves the file's write to the background-writes queue, behind the
    // caller, so that it never waits on the disk: the file follows the changes in order, and a
    // write that finds a later change made leaves the file to it. A failed write keeps the value in
    // memory and is told to `onFailure`, on the queue's thread.
    void storeBehind(const QString &key, const QJsonValue &value,
                     std::function<void(const FileError &)> onFailure);

    PreferencesSuite(QString suiteName, QString filePath, QJsonObject values);

private:
    void store(const QString &key, const QJsonValue &value);
    // Puts the change in memory under the values' lock: its number, none when `edit` changed nothing.
    std::optional<quint64> change(const std::function<bool(QJsonObject &values)> &edit);
    // Writes the values as they stand unless a change after change `asOf` is still to write them;
    // the caller holds the write lock.
    void writeAsOf(quint64 asOf);

    const QString m_suiteName;
    const QString m_filePath;
    // Held while the file is written, so that files land in the order of the changes; the values'
    // lock is never held across a write.
    std::mutex m_writeMutex;
    mutable std::mutex m_mutex;
    QJsonObject m_values;
    quint64 m_changes = 0;
};
