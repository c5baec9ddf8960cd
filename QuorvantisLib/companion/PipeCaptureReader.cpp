// SPDX-License-Identifier: GPL-3.0-or-later
#include "PipeCaptureReader.h"

#include <array>
#include <cerrno>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace CLIRunner {
namespace {
// Runs a system call again while a signal interrupts it.
template<typename Call>
auto retryingInterrupted(Call call)
{
    // Only a result of -1 makes errno meaningful. Any other failure is returned at once with errno
    // untouched, so that the caller can still report it.
    for (;;) {
        const auto result = call();
        if (result != -1 || errno != EINTR)
            return result;
    }
}
}

int PipeCaptureReader::SystemCalls::systemFcntl(int descriptor, int command, std::optional<int> argument)
{
    // An absent argument differs from 0: F_GETFD is called without one, while F_SETFD with 0 would
    // clear the flags.
    return argument ? ::fcntl(descriptor, command, *argument) : ::fcntl(descriptor, command);
}

int PipeCaptureReader::SystemCalls::systemClose(int descriptor)
{
    return ::close(descriptor);
}

ssize_t PipeCaptureReader::SystemCalls::systemRead(int descriptor, void *buffer, size_t count)
{
    return ::read(descriptor, buffer, count);
}

int PipeCaptureReader::SystemCalls::systemPoll(pollfd *records, quint32 count, int timeoutMilliseconds)
{
    return ::poll(records, nfds_t(count), timeoutMilliseconds);
}

std::pair<int, int> PipeCaptureReader::makePipe(const QString &operation)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw PosixError(errno, QStringLiteral("Failed to ") + operation);
    return { ends[0], ends[1] };
}

PipeCaptureReader::Descriptors PipeCaptureReader::preparedDescriptors(const SystemCalls &systemCalls)
{
    Descriptors made;
    std::tie(made.read, made.write) = systemCalls.makePipe(QStringLiteral("create capture pipe"));
    try {
        std::tie(made.wakeupRead, made.wakeupWrite) = systemCalls.makePipe(QStringLiteral("create capture wakeup pipe"));
    } catch (...) {
        // No reader exists yet whose destructor could close the first pair, so it is given back
        // here before the exception goes on.
        systemCalls.close(made.read);
        systemCalls.close(made.write);
        throw;
    }
    const std::array<int, 4> all { made.read, made.write, made.wakeupRead, made.wakeupWrite };
    const auto fail = [&](const QString &failed) {
        // Saved first because the closes that follow may overwrite errno.
        const int code = errno;
        for (const int descriptor : all)
            systemCalls.close(descriptor);
        throw PosixError(code, failed);
    };
    for (const int descriptor : all) {
        const int flags = retryingInterrupted([&] { return systemCalls.fcntl(descriptor, F_GETFD, std::nullopt); });
        if (flags == -1)
            fail(QStringLiteral("Failed to read capture descriptor flags"));
        // F_SETFD replaces the whole set of flags, so those just read are kept by adding to them.
        // A replacement makePipe may return descriptors without close-on-exec, which this step
        // makes up for.
        if (retryingInterrupted([&] { return systemCalls.fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC); }) == -1)
            fail(QStringLiteral("Failed to protect capture descriptor from inheritance"));
    }
    // A larger pipe lets a child write a burst with fewer waits for the reader; a system that
    // refuses keeps the default.
    systemCalls.fcntl(made.read, F_SETPIPE_SZ, capturePipeSize);
    // The reading thread has to return from an empty pipe in order to poll the wake-up pipe too; a
    // blocking read would hold it there and a stop would go unseen. The two ends have separate
    // status flags, so the child's writes still block when the pipe is full.
    const int status = retryingInterrupted([&] { return systemCalls.fcntl(made.read, F_GETFL, std::nullopt); });
    if (status == -1)
        fail(QStringLiteral("Failed to read capture pipe status flags"));
    if (retryingInterrupted([&] { return systemCalls.fcntl(made.read, F_SETFL, status | O_NONBLOCK); }) == -1)
        fail(QStringLiteral("Failed to make capture pipe nonblocking"));
    return made;
}

std::shared_ptr<PipeCaptureReader> PipeCaptureReader::make(SystemCalls systemCalls)
{
    const Descriptors descriptors = preparedDescriptors(systemCalls);
    // The descriptors pass to the reader here. The system calls are moved only now because the
    // preparation above still used them.
    std::shared_ptr<PipeCaptureReader> reader(new PipeCaptureReader(descriptors, std::move(systemCalls)));
    // The lambda's copy of the pointer keeps the reader alive while the detached thread runs, even
    // if the caller drops its own.
    std::thread([reader] { reader->readingLoop(); }).detach();
    return reader;
}

std::shared_ptr<PipeCaptureReader> PipeCaptureReader::make()
{
    return make(SystemCalls {});
}

PipeCaptureReader::PipeCaptureReader(Descriptors descriptors, SystemCalls systemCalls)
    : m_readDescriptor(descriptors.read)
    , m_writeDescriptor(descriptors.write)
    , m_wakeupReadDescriptor(descriptors.wakeupRead)
    , m_wakeupWriteDescriptor(descriptors.wakeupWrite)
    , m_systemCalls(std::move(systemCalls))
{
}

PipeCaptureReader::~PipeCaptureReader()
{
    // No lock is needed: the last shared pointer is gone, so no other thread can be using the
    // reader.
    if (!m_writeDescriptorClosed)
        m_systemCalls.close(m_writeDescriptor);
    if (!m_wakeupDescriptorsClosed) {
        m_systemCalls.close(m_wakeupReadDescriptor);
        m_systemCalls.close(m_wakeupWriteDescriptor);
    }
}

void PipeCaptureReader::closeWriteDescriptor()
{
    const std::lock_guard locked(m_lock);
    if (m_writeDescriptorClosed)
        return;
    // The flag guards against a second close, which could hit an unrelated descriptor that has
    // since been given the same number. Until this process closes its copy of the write end, the
    // reading thread cannot see end of file, even after the child has exited.
    m_writeDescriptorClosed = true;
    m_systemCalls.close(m_writeDescriptor);
}

void PipeCaptureReader::requestStop()
{
    const std::lock_guard locked(m_lock);
    if (m_cancelRequested || m_wakeupDescriptorsClosed)
        return;
    m_cancelRequested = true;
    const char wake = 1;
    // Written under the lock so that closeWakeupDescriptors() cannot close the descriptor in
    // between. At most one byte ever enters this pipe, so the write does not wait for room.
    retryingInterrupted([&] { return ::write(m_wakeupWriteDescriptor, &wake, 1); });
}

void PipeCaptureReader::closeWakeupDescriptors()
{
    const std::lock_guard locked(m_lock);
    if (m_wakeupDescriptorsClosed)
        return;
    // The reading thread polls the wake-up descriptor without taking the lock, so this may be
    // called only after that thread has ended.
    m_wakeupDescriptorsClosed = true;
    m_systemCalls.close(m_wakeupReadDescriptor);
    m_systemCalls.close(m_wakeupWriteDescriptor);
}

std::optional<ExecutionError> PipeCaptureReader::storedTerminalError() const
{
    const std::lock_guard locked(m_lock);
    return m_storedTerminalError;
}

void PipeCaptureReader::store(const ExecutionError &error)
{
    const std::lock_guard locked(m_lock);
    // The first error is the cause worth reporting.
    if (!m_storedTerminalError)
        m_storedTerminalError = error;
}

void PipeCaptureReader::readingLoop()
{
    // Linux keeps 15 characters of a thread's name.
    pthread_setname_np(pthread_self(), "CLIRunner.PipeC");
    std::vector<char> buffer(bufferSize);
    bool stopSeen = false;
    // A stop seen while waiting still allows one last batch: waitForData() sets stopSeen and
    // returns true, readBatch() runs with the limit of 16, then !stopSeen ends the loop. Those
    // reads can take 16 × 65,536 = 1,048,576 bytes, as much as the pipe size asked for.
    while (readBatch(buffer.data(), stopSeen ? readsAfterStop : readsPerBatch) && !stopSeen
           && waitForData(stopSeen)) {
    }
    {
        const std::lock_guard locked(capture.lock);
        // Set before `exited` is released, so whoever gets through that wait finds the capture
        // complete.
        capture.finished = true;
    }
    // If the loop ended early and a child still writes, its writes now fail instead of blocking on
    // a full pipe.
    m_systemCalls.close(m_readDescriptor);
    exited.release();
}

bool PipeCaptureReader::readBatch(char *buffer, int limit)
{
    // Only reads that delivered bytes count towards the limit. After 64 of them, at most 4 MiB,
    // the loop goes back to poll, so even a stream that never pauses lets a stop be noticed.
    for (int reads = 0; reads < limit;) {
        const ssize_t count = m_systemCalls.read(m_readDescriptor, buffer, size_t(bufferSize));
        // End of file comes only when every copy of the write end is closed, including those
        // inherited by the child's own children.
        if (count == 0)
            return false;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // The pipe is empty but still open: true sends the loop on to wait for more.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            store(ExecutionError::captureFailed(CaptureOperation::read, errno));
            return false;
        }
        ++reads;
        bool overflowed = false;
        {
            const std::lock_guard locked(capture.lock);
            if (!capture.finished) {
                // With 16,777,000 bytes stored, the room is 216: a read of 65,536 keeps 216 and
                // counts as overflow. A read that fills the room exactly is no overflow; the next
                // byte is.
                const qsizetype room = captureLimit - capture.storage.size();
                overflowed = count > room;
                const qsizetype taken = std::min<qsizetype>(count, room);
                // Doubling, never past the cap: appends stay linear in the bytes captured.
                if (capture.storage.capacity() - capture.storage.size() < taken)
                    capture.storage.reserve(std::min(captureLimit, std::max(2 * capture.storage.capacity(), capture.storage.size() + taken)));
                capture.storage.append(buffer, taken);
            }
        }
        if (overflowed) {
            // Stored after capture.lock is released, so the two locks are never held together.
            store(ExecutionError::captureFailed(CaptureOperation::read, EFBIG));
            return false;
        }
    }
    return true;
}

bool PipeCaptureReader::waitForData(bool &stopSeen)
{
    pollfd records[2] = { { m_readDescriptor, POLLIN, 0 }, { m_wakeupReadDescriptor, POLLIN, 0 } };
    if (retryingInterrupted([&] { return m_systemCalls.poll(records, 2, -1); }) == -1) {
        store(ExecutionError::captureFailed(CaptureOperation::poll, errno));
        return false;
    }
    // A hang-up is not treated as a failure: the next batch reads what is left in the pipe and
    // then meets end of file.
    for (const pollfd &record : records) {
        if (record.revents & POLLNVAL) {
            store(ExecutionError::captureFailed(CaptureOperation::poll, EBADF));
            return false;
        }
        if (record.revents & POLLERR) {
            store(ExecutionError::captureFailed(CaptureOperation::poll, EIO));
            return false;
        }
    }
    // The wake-up byte is left unread, since the loop does not poll again once stopSeen is set.
    if (records[1].revents != 0)
        stopSeen = true;
    return true;
}
}
