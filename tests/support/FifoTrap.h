// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

// A FIFO that nothing under test should open. Code that reads it as a file (an image a rich text
// loads) would wait on it for ever; here a thread waits to open it for writing, so such a reader
// gets through to an empty end at once and is counted, and the test ends with a failure instead of
// hanging. When the trap goes, it opens the FIFO for reading itself to release its thread.
class FifoTrap {
public:
    FifoTrap();
    ~FifoTrap();
    FifoTrap(const FifoTrap &) = delete;
    FifoTrap &operator=(const FifoTrap &) = delete;

    const QString &path() const { return m_path; }
    // Whether something opened the FIFO for reading.
    bool opened() const { return m_opened; }

private:
    void serve();

    QTemporaryDir m_folder;
    QString m_path;
    std::atomic<bool> m_opened { false };
    std::atomic<bool> m_closing { false };
    std::thread m_writer;
};
