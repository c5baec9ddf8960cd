// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ExecutionError.h"
#include "ProcessDataCapture.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <utility>

#include <poll.h>
#include <sys/types.h>

namespace CLIRunner {
// Captures one output stream of a companion run: the child writes into a pipe whose write end it
// gets as its descriptor 1 or 2, and a thread of the reader's own drains the read end into
// `capture` until end of file, a failure, or a stop asked through a second, wake-up pipe. The
// runner's stop protocol: closeWriteDescriptor() once the child started (or failed to), wait on
// `exited` until the drain deadline once the child ended, requestStop(), wait on `exited`, then
// closeWakeupDescriptors(); whoever's wait on `exited` succeeds releases it again, so that it
// works as a latch. Each stream is capped at `captureLimit` bytes: past it the capture fails with
// "File too large" rather than fill memory.
class PipeCaptureReader {
public:
    static constexpr qsizetype bufferSize = 65'536;
    static constexpr int readsPerBatch = 64;
    static constexpr int readsAfterStop = 16;
    static constexpr qsizetype captureLimit = 16 * 1024 * 1024;
    // The capture pipe's buffer asked of the system (the most an unprivileged process may ask).
    static constexpr int capturePipeSize = 1024 * 1024;

    // The system operations a reader uses, replaceable to simulate failures; a replacement that
    // fails returns -1 and sets errno as the system call does.
    struct SystemCalls {
        // Returns the (read, write) ends of a new pipe, or throws PosixError naming `operation`.
        std::function<std::pair<int, int>(const QString &operation)> makePipe = &PipeCaptureReader::makePipe;
        std::function<int(int descriptor, int command, std::optional<int> argument)> fcntl = &systemFcntl;
        std::function<int(int descriptor)> close = &systemClose;
        std::function<ssize_t(int descriptor, void *buffer, size_t count)> read = &systemRead;
        std::function<int(pollfd *records, quint32 count, int timeoutMilliseconds)> poll = &systemPoll;

        static int systemFcntl(int descriptor, int command, std::optional<int> argument);
        static int systemClose(int descriptor);
        static ssize_t systemRead(int descriptor, void *buffer, size_t count);
        static int systemPoll(pollfd *records, quint32 count, int timeoutMilliseconds);
    };

    // A new pipe with both ends closed on exec from the start, so that no child another thread
    // starts meanwhile inherits them; throws PosixError "Failed to <operation>: …".
    static std::pair<int, int> makePipe(const QString &operation);

    // Makes both pipes, prepares their descriptors and starts the reading thread, which holds the
    // reader until it ends. Throws PosixError when a pipe cannot be made or prepared; every
    // descriptor made is closed then and no thread is started.
    static std::shared_ptr<PipeCaptureReader> make(SystemCalls systemCalls);
    static std::shared_ptr<PipeCaptureReader> make();

    // Closes the write end and the wake-up pipe unless the owner closed them; the reading thread
    // closed the capture read end before it let go.
    ~PipeCaptureReader();
    PipeCaptureReader(const PipeCaptureReader &) = delete;
    PipeCaptureReader &operator=(const PipeCaptureReader &) = delete;

    // The end the child writes to.
    int writeDescriptor() const { return m_writeDescriptor; }
    // The end the reading thread drains; closed by that thread when it ends.
    int readDescriptor() const { return m_readDescriptor; }

    // Once each; later calls do nothing. requestStop() writes one byte to the wake-up pipe, after
    // which the thread drains at most `readsAfterStop` more reads; it does nothing once the wake-up
    // descriptors are closed.
    void closeWriteDescriptor();
    void requestStop();
    void closeWakeupDescriptors();

    // The first capture failure; later ones never replace it.
    std::optional<ExecutionError> storedTerminalError() const;

    ProcessDataCapture capture;
    // Released once when the reading thread ends.
    std::counting_semaphore<> exited { 0 };

private:
    struct Descriptors {
        int read = -1;
        int write = -1;
        int wakeupRead = -1;
        int wakeupWrite = -1;
    };

    PipeCaptureReader(Descriptors descriptors, SystemCalls systemCalls);

    static Descriptors preparedDescriptors(const SystemCalls &systemCalls);
    void readingLoop();
    // Reads up to `limit` times; false once the loop is to end (end of file or a failure).
    bool readBatch(char *buffer, int limit);
    // Waits for data or the wake-up byte; false once the loop is to end.
    bool waitForData(bool &stopSeen);
    void store(const ExecutionError &error);

    const int m_readDescriptor;
    const int m_writeDescriptor;
    const int m_wakeupReadDescriptor;
    const int m_wakeupWriteDescriptor;
    const SystemCalls m_systemCalls;

    mutable std::mutex m_lock;
    bool m_cancelRequested = false;
    bool m_writeDescriptorClosed = false;
    bool m_wakeupDescriptorsClosed = false;
    std::optional<ExecutionError> m_storedTerminalError;
};
}
