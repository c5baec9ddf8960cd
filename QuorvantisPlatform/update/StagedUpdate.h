// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>
#include <memory>

class AtomicFileWriter;

// The archive of an update on its way to replacing the installed copy: a private staging file
// beside the copy (an AtomicFileWriter's temporary file, so a killed update's leftover is removed
// by the next one), written as the download arrives, verified whole, and only then renamed over
// the copy. Every member blocks on the disk: it is used from one thread of a blocking pool, one
// member after another. Destroyed or discarded before replace(), it removes the staging file and
// the copy stays as it was.
class StagedUpdate {
public:
    explicit StagedUpdate(QString copyPath);
    StagedUpdate(const StagedUpdate &) = delete;
    StagedUpdate &operator=(const StagedUpdate &) = delete;
    ~StagedUpdate();

    // Creates the staging file (0600, never through a link) and removes stale ones. Throws FileError.
    void open();
    // Appends `piece`. A failure is kept and thrown by verify(), later pieces are dropped.
    void write(const QByteArray &piece);
    // The staging file holds exactly `length` bytes and they, mapped read-only, carry `signature`
    // (64 bytes) under `publicKey` (32 raw bytes). Throws UpdaterError, or the FileError of a
    // failed write.
    void verify(qint64 length, const QByteArray &publicKey, const QByteArray &signature) const;
    // Gives the staging file the copy's mode, flushes it and renames it over the copy in one step,
    // then flushes the folder. Throws FileError when the copy was not replaced.
    void replace();
    // Removes the staging file; the copy stays as it was.
    void discard();

    const QString &copyPath() const { return m_copyPath; }

private:
    const QString m_copyPath;
    std::unique_ptr<AtomicFileWriter> m_writer;
    qint64 m_written = 0;
    std::exception_ptr m_failure;
};
