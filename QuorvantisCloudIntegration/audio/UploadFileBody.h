// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/FileDescriptor.h>

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

// The body of an upload, read from its open file ahead of the transfer, one 65,536-byte chunk at
// a time, on a thread of its own: the transfer reads it on its own thread, which must never wait
// on the file's storage. Until a chunk is there the transfer gets nothing and waits for
// readyRead(); a read that fails, or a file that ends before `size` bytes, ends the body early,
// which fails the transfer. Sequential, but reset() starts it again from the start, so that a
// request sent again sends it whole.
class UploadFileBody final : public QIODevice {
public:
    UploadFileBody(std::shared_ptr<FileDescriptor> file, qint64 size, QString path);
    // `file` shared with the bodies that read it, and closed on their read thread once the last
    // holder lets go: a close may wait on the file's storage, which the main thread never does.
    static std::shared_ptr<FileDescriptor> sharedForReading(FileDescriptor file);

    bool isSequential() const override { return true; }
    qint64 size() const override { return m_size; }
    bool reset() override;
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // Asks for the next chunk unless one is on its way, the buffer holds a chunk already, or
    // every byte was asked for.
    void readAhead();
    void received(quint64 generation, const QByteArray &chunk, const QString &failure);

    std::shared_ptr<FileDescriptor> m_file;
    qint64 m_size;
    QString m_path;
    QByteArray m_buffer;
    // The bytes asked for, from the file's start.
    qint64 m_requested = 0;
    bool m_reading = false;
    bool m_failed = false;
    // Counts the starts, so that a chunk asked for before a reset() is dropped.
    quint64 m_generation = 0;
};
