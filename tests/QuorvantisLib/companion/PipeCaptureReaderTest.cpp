// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/companion/PipeCaptureReader.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>
#include <tests/support/ThrownError.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// These tests drive PipeCaptureReader from two sides. Some replace its system calls through
// SystemCalls, so that reads, polls, descriptor flags and closes follow a script or are counted;
// others start a real child whose standard output is the reader's write end. Where a reader comes
// into being, a test first waits for the reading thread's end through the exited semaphore and
// only then compares the stored bytes and the terminal error, because both may change while the
// thread runs. State shared with the injected calls sits behind shared pointers, since the reading
// thread may call them too.
extern char **environ;

namespace PipeCaptureReaderTest {
using namespace CLIRunner;
using namespace std::chrono_literals;
using Reader = std::shared_ptr<PipeCaptureReader>;

// Linux keeps an entry under /proc/self/fd for each open descriptor. A number that was closed and
// handed out again counts as open here, so ask before anything else opens files.
bool isOpen(int descriptor)
{
    return QFile::exists(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
}

// Waits for the reading thread's end and releases `exited` again, as the runner does.
bool waitExited(PipeCaptureReader &reader, std::chrono::milliseconds limit = 10s)
{
    // On a timeout nothing was acquired, so nothing may be released either.
    if (!reader.exited.try_acquire_for(limit))
        return false;
    // Gives back the count just taken; without it a second wait on the same reader would run into
    // its limit.
    reader.exited.release();
    return true;
}

QByteArray stored(PipeCaptureReader &reader)
{
    // The reading thread may still be storing bytes, so the storage is read under the capture's
    // own lock and handed out by value.
    const std::lock_guard locked(reader.capture.lock);
    return reader.capture.storage;
}

// What the reading thread is handed by a test: a script of results, each a byte string to hand
// over, end of file, or a failure with its errno.
struct ScriptedRead {
    enum class Kind { data, endOfFile, failure } kind;
    QByteArray data {};
    // Only looked at for a failure, as data is only looked at for the data kind.
    int error = 0;
};

// Replaces read alone and leaves the other system calls at their defaults. The deque is shared and
// not copied, so every copy of the returned calls consumes the same script, one entry for each
// read.
PipeCaptureReader::SystemCalls scriptedReads(std::shared_ptr<std::deque<ScriptedRead>> script)
{
    PipeCaptureReader::SystemCalls calls;
    calls.read = [script](int, void *buffer, size_t) -> ssize_t {
        // A script that has run out reads as end of file, so a reader that goes on longer than
        // planned still comes to an end.
        if (script->empty())
            return 0;
        const ScriptedRead next = script->front();
        script->pop_front();
        switch (next.kind) {
        case ScriptedRead::Kind::data:
            // The count the reader passes is ignored, so a scripted text has to fit the reader's
            // buffer.
            std::memcpy(buffer, next.data.constData(), size_t(next.data.size()));
            return next.data.size();
        case ScriptedRead::Kind::endOfFile:
            return 0;
        case ScriptedRead::Kind::failure:
            // Set directly before the return, as the reader looks for the reason in errno after a
            // result of -1, just as with the real call.
            errno = next.error;
            return -1;
        }
        return 0;
    };
    return calls;
}

// Each case pairs a script of reads with the events of the first poll. In "nothing yet, then data"
// the first read gives EAGAIN, the poll reports POLLIN, the next read hands over "late" and the
// last one ends the file without a failure.
TEST(PipeCaptureReader, InjectedReadsAndPollsShapeTheCaptureAndItsFailure)
{
    using Kind = ScriptedRead::Kind;
    struct Case {
        const char *name;
        std::deque<ScriptedRead> reads;
        // revents of the capture and the wake-up record on the first poll; later polls see data.
        short captureEvents;
        short wakeupEvents;
        QByteArray captured;
        std::optional<ExecutionError> failure;
    };
    // EINTR and EAGAIN are no failures, while EIO from a read is one and keeps the bytes that came
    // before it. Poll events carry no errno, so POLLERR is expected as EIO and POLLNVAL as EBADF.
    // In the three event cases the script is empty after its EAGAIN: a reader that overlooked the
    // event would meet end of file and finish without the expected failure.
    const Case cases[] = {
        { "interrupted, then data", { { Kind::failure, {}, EINTR }, { Kind::data, "hello" }, { Kind::endOfFile } }, POLLIN, 0, "hello", std::nullopt },
        { "nothing yet, then data", { { Kind::failure, {}, EAGAIN }, { Kind::data, "late" }, { Kind::endOfFile } }, POLLIN, 0, "late", std::nullopt },
        { "a read error", { { Kind::data, "part" }, { Kind::failure, {}, EIO } }, POLLIN, 0, "part",
          ExecutionError::captureFailed(CaptureOperation::read, EIO) },
        { "an error condition", { { Kind::failure, {}, EAGAIN } }, POLLERR, 0, "",
          ExecutionError::captureFailed(CaptureOperation::poll, EIO) },
        { "an invalid capture descriptor", { { Kind::failure, {}, EAGAIN } }, POLLNVAL, 0, "",
          ExecutionError::captureFailed(CaptureOperation::poll, EBADF) },
        { "an invalid wake-up descriptor", { { Kind::failure, {}, EAGAIN } }, 0, POLLNVAL, "",
          ExecutionError::captureFailed(CaptureOperation::poll, EBADF) },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A copy, because reading pops the entries and the cases are constant.
        auto script = std::make_shared<std::deque<ScriptedRead>>(testCase.reads);
        PipeCaptureReader::SystemCalls calls = scriptedReads(script);
        auto polls = std::make_shared<std::atomic<int>>(0);
        calls.poll = [polls, testCase](pollfd *records, quint32, int) {
            // fetch_add returns the value before the addition, so 0 marks the first poll. Record 0
            // is the capture pipe and record 1 the wake-up pipe.
            if (polls->fetch_add(1) == 0) {
                records[0].revents = testCase.captureEvents;
                records[1].revents = testCase.wakeupEvents;
            } else {
                records[0].revents = POLLIN;
                records[1].revents = 0;
            }
            // One ready record; 0 would mean a timeout to the caller of poll.
            return 1;
        };
        const Reader reader = PipeCaptureReader::make(calls);
        ASSERT_TRUE(waitExited(*reader));
        EXPECT_EQ(stored(*reader), testCase.captured);
        EXPECT_EQ(reader->storedTerminalError(), testCase.failure);
        if (testCase.failure) {
            EXPECT_EQ(reader->storedTerminalError()->kind(), ExecutionError::Kind::captureFailed);
        }
    }
}

// Making a reader takes two pipes and several fcntl calls, and any of them may fail. The test lets
// one chosen call fail and checks the message, that no descriptor stays open and that nothing was
// read.
TEST(PipeCaptureReader, AFailingPreparationClosesEveryDescriptorMadeAndSaysWhichStepFailed)
{
    struct Case {
        const char *name;
        int command;
        // Which call of that command fails, from 1.
        int failingCall;
        QString sentence;
    };
    // The counts place the failure in the middle of the work: with F_SETFD and 3, two descriptors
    // are already protected when the third call fails, and all four still have to be closed.
    const Case cases[] = {
        { "descriptor flags", F_GETFD, 2, QStringLiteral("Failed to read capture descriptor flags: ") },
        { "close-on-exec of the third", F_SETFD, 3, QStringLiteral("Failed to protect capture descriptor from inheritance: ") },
        { "status flags", F_GETFL, 1, QStringLiteral("Failed to read capture pipe status flags: ") },
        { "non-blocking", F_SETFL, 1, QStringLiteral("Failed to make capture pipe nonblocking: ") },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto made = std::make_shared<QList<int>>();
        auto reads = std::make_shared<std::atomic<int>>(0);
        PipeCaptureReader::SystemCalls calls;
        calls.makePipe = [made](const QString &operation) {
            // The real pipe is made and only its numbers are noted, so isOpen can later ask the
            // system about them.
            const auto ends = PipeCaptureReader::makePipe(operation);
            made->append({ ends.first, ends.second });
            return ends;
        };
        auto seen = std::make_shared<int>(0);
        calls.fcntl = [seen, testCase](int descriptor, int command, std::optional<int> argument) {
            // The command is compared first, so the counter moves only for calls of that command.
            // All other calls reach the system.
            if (command == testCase.command && ++*seen == testCase.failingCall) {
                errno = EPERM;
                return -1;
            }
            return PipeCaptureReader::SystemCalls::systemFcntl(descriptor, command, argument);
        };
        calls.read = [reads](int, void *, size_t) -> ssize_t {
            ++*reads;
            return 0;
        };
        EXPECT_EQ(thrownDescription([&] { PipeCaptureReader::make(calls); }), testCase.sentence + QString::fromLocal8Bit(std::strerror(EPERM)));
        // Both pipes exist before the first fcntl failure, hence four numbers; with fewer the loop
        // below would prove less than it seems to.
        ASSERT_EQ(made->size(), 4);
        for (const int descriptor : *made)
            EXPECT_FALSE(isOpen(descriptor)) << descriptor;
        EXPECT_EQ(reads->load(), 0) << "no thread reads";
    }

    // The second pipe fails here instead, so only the two ends of the first one are there to be
    // closed.
    auto made = std::make_shared<QList<int>>();
    PipeCaptureReader::SystemCalls calls;
    calls.makePipe = [made](const QString &operation) {
        // The list is empty on the first call alone. The replacement throws by itself, as makePipe
        // reports failure by exception, and it builds the sentence from the operation text the
        // reader hands it.
        if (!made->isEmpty()) {
            errno = EMFILE;
            throw PosixError(EMFILE, QStringLiteral("Failed to ") + operation);
        }
        const auto ends = PipeCaptureReader::makePipe(operation);
        made->append({ ends.first, ends.second });
        return ends;
    };
    EXPECT_EQ(thrownDescription([&] { PipeCaptureReader::make(calls); }),
              QStringLiteral("Failed to create capture wakeup pipe: ") + QString::fromLocal8Bit(std::strerror(EMFILE)));
    for (const int descriptor : *made)
        EXPECT_FALSE(isOpen(descriptor)) << descriptor;
}

// Follows one reader through stop, close and release, then a second one whose wake-up pipe is
// closed before the stop. Each step is done twice where a repeat must have no effect.
TEST(PipeCaptureReader, TheStopProtocolWakesOnceClosesOnceAndExitedIsALatch)
{
    // Closing is recorded; the wake-up pipe stays really open so that what reaches it can be seen.
    auto made = std::make_shared<QList<int>>();
    auto closed = std::make_shared<QList<int>>();
    auto closedLock = std::make_shared<std::mutex>();
    PipeCaptureReader::SystemCalls calls;
    calls.makePipe = [made](const QString &operation) {
        const auto ends = PipeCaptureReader::makePipe(operation);
        made->append({ ends.first, ends.second });
        return ends;
    };
    calls.close = [made, closed, closedLock](int descriptor) {
        const std::lock_guard locked(*closedLock);
        closed->append(descriptor);
        // Only the first capture pipe's numbers, at index 0 and 1, are really closed. indexOf
        // finds the first occurrence, so when the second reader's capture pipe gets those freed
        // numbers again, they are closed for real too, and its reads can meet end of file.
        return made->indexOf(descriptor) < 2 ? ::close(descriptor) : 0;
    };
    Reader reader = PipeCaptureReader::make(calls);
    // The pipes are made in the order capture, wake-up, each noted with its read end first: 0 and
    // 1 are the capture pipe, 2 and 3 the wake-up pipe.
    const int wakeupRead = (*made)[2];
    const int wakeupWrite = (*made)[3];
    // FIONREAD tells how many bytes wait in the pipe without taking them out. Starting from -1
    // keeps a failed call from looking like an empty pipe.
    const auto pending = [&] {
        int bytes = -1;
        ::ioctl(wakeupRead, FIONREAD, &bytes);
        return bytes;
    };

    // Nothing writes: the reader waits until the stop; two requests give one byte.
    EXPECT_FALSE(waitExited(*reader, 50ms));
    reader->requestStop();
    reader->requestStop();
    ASSERT_TRUE(waitExited(*reader));
    // The one byte is still there after the thread's end, so the reader reacts to it without
    // reading it.
    EXPECT_EQ(pending(), 1);
    for (int wait = 0; wait < 3; ++wait)
        EXPECT_TRUE(waitExited(*reader, 0ms)) << "exited holds for every later wait";

    reader->closeWriteDescriptor();
    reader->closeWriteDescriptor();
    reader->closeWakeupDescriptors();
    reader->closeWakeupDescriptors();
    // Released after its owner closed everything, a reader closes nothing more.
    const std::weak_ptr<PipeCaptureReader> watched = reader;
    reader.reset();
    // The test need not hold the last reference, so it waits until no owner is left before it
    // counts the closes.
    ASSERT_TRUE(runUntil([&] { return watched.expired(); }));
    {
        // Counted before the second reader is made, since that one may get the same numbers again
        // and close them a second time.
        const std::lock_guard locked(*closedLock);
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(closed->count((*made)[index]), 1) << (*made)[index];
    }
    // Once the wake-up pipe is closed a stop writes nothing more into it.
    Reader second = PipeCaptureReader::make(calls);
    // With the write end closed the read meets end of file, so this reader ends without any stop.
    second->closeWriteDescriptor();
    ASSERT_TRUE(waitExited(*second));
    second->closeWakeupDescriptors();
    // The second reader's descriptors are noted at 4 to 7, so 6 is the read end of its wake-up
    // pipe.
    const int secondWakeupRead = (*made)[6];
    second->requestStop();
    int secondPending = -1;
    ::ioctl(secondWakeupRead, FIONREAD, &secondPending);
    EXPECT_EQ(secondPending, 0);

    // The injected close only recorded these four, so the test closes them itself.
    for (const int descriptor : { wakeupRead, wakeupWrite, (*made)[6], (*made)[7] })
        ::close(descriptor);
}

// The companion stand-in started with the reader's write end as its standard output.
class StandInRun {
public:
    // Writes the script to a file, names that file in the child's environment and starts the
    // child. The caller has to call waitForExit, as nothing else here collects the child.
    StandInRun(const QJsonObject &script, PipeCaptureReader &reader)
    {
        QFile file(m_home.filePath(QStringLiteral("script.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(script).toJson());
        file.close();
        // The environment and argument arrays hold bare pointers into this text and the next one,
        // so both have to live until posix_spawn has returned.
        const QByteArray variable = "QUORVANTIS_COMPANION_SCRIPT=" + file.fileName().toUtf8();
        const QByteArray program = QUORVANTIS_COMPANION_STAND_IN;
        std::vector<char *> environment;
        for (char **entry = environ; *entry; ++entry)
            environment.push_back(*entry);
        environment.push_back(const_cast<char *>(variable.constData()));
        environment.push_back(nullptr);
        char *arguments[] = { const_cast<char *>(program.constData()), const_cast<char *>("--json"),
                              const_cast<char *>("transcribe"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The duplicate made by dup2 does not carry close-on-exec, so standard output stays open
        // in the child although the reader's own descriptors are protected from inheritance.
        posix_spawn_file_actions_adddup2(&actions, reader.writeDescriptor(), STDOUT_FILENO);
        EXPECT_EQ(posix_spawn(&m_pid, program.constData(), &actions, nullptr, arguments, environment.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        // This process has to give up its write end. Otherwise the pipe would keep a writer after
        // the child's exit and the reader would never see end of file.
        reader.closeWriteDescriptor();
    }

    int waitForExit()
    {
        int status = 0;
        // A signal may interrupt the wait, in which case the child is still to be collected.
        while (waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
        }
        return status;
    }

private:
    // A member and not a local, because the child reads the script after the constructor has
    // returned.
    TemporaryHome m_home;
    pid_t m_pid = -1;
};

// Scripts a single command with the same arguments StandInRun passes, so the steps belong to that
// run.
QJsonObject scriptOf(const QJsonArray &steps)
{
    QJsonObject command;
    command.insert(QStringLiteral("arguments"), QJsonArray { QStringLiteral("--json"), QStringLiteral("transcribe") });
    command.insert(QStringLiteral("steps"), steps);
    QJsonObject script;
    script.insert(QStringLiteral("commands"), QJsonArray { command });
    return script;
}

QJsonObject step(const char *name, const QJsonValue &value)
{
    return QJsonObject { { QString::fromLatin1(name), value } };
}

// The letters a to z over and over, so index 27 holds b. A lost or doubled piece shifts the
// pattern and shows in the comparison.
QByteArray alphabet(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype index = 0; index < size; ++index)
        bytes[index] = char('a' + index % 26);
    return bytes;
}

TEST(PipeCaptureReader, CapturesARealChildWholeOrUpToTheCap)
{
    struct Case {
        const char *name;
        qint64 bytes;
        qsizetype captured;
        std::optional<ExecutionError> failure;
    };
    // 20 MiB are more than the reader keeps: it stores exactly captureLimit bytes and reports the
    // rest as a failed read with EFBIG.
    const Case cases[] = {
        { "nothing", 0, 0, std::nullopt },
        { "1 MiB in one burst", 1024 * 1024, 1024 * 1024, std::nullopt },
        { "past the cap", 20 * 1024 * 1024, PipeCaptureReader::captureLimit,
          ExecutionError::captureFailed(CaptureOperation::read, EFBIG) },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const Reader reader = PipeCaptureReader::make();
        StandInRun run(scriptOf(QJsonArray { step("stdoutBytes", testCase.bytes) }), *reader);
        // This wait has no limit, so the capped case also shows that a child writing past the cap
        // does not stay blocked on a full pipe.
        run.waitForExit();
        ASSERT_TRUE(waitExited(*reader));
        const QByteArray captured = stored(*reader);
        EXPECT_EQ(captured.size(), testCase.captured);
        // Compared inside EXPECT_TRUE, so a mismatch does not print megabytes of text.
        EXPECT_TRUE(captured == alphabet(testCase.captured)) << "byte for byte";
        // Growing the storage by doubling must not end in a block of twice the cap.
        EXPECT_LT(captured.capacity(), 2 * PipeCaptureReader::captureLimit);
        EXPECT_EQ(reader->storedTerminalError(), testCase.failure);
        reader->requestStop();
        // Comes after the thread's end, when nothing polls these descriptors any more.
        reader->closeWakeupDescriptors();
    }
}

TEST(PipeCaptureReader, AGrandchildHoldingTheOutputKeepsItOpenUntilTheStop)
{
    auto stopRequested = std::make_shared<std::atomic<bool>>(false);
    auto readsAfterStop = std::make_shared<std::atomic<int>>(0);
    PipeCaptureReader::SystemCalls calls;
    calls.read = [stopRequested, readsAfterStop](int descriptor, void *buffer, size_t count) {
        if (*stopRequested)
            ++*readsAfterStop;
        return ::read(descriptor, buffer, count);
    };
    const Reader reader = PipeCaptureReader::make(calls);
    // The grandchild holds the pipe for 20 seconds, longer than both waits below together, so only
    // the stop can end the reader in time.
    StandInRun run(scriptOf(QJsonArray { step("stdout", QStringLiteral("{\"raw_text\":\"hi\"}\n")),
                                         step("grandchildHoldsStdoutMs", 20'000) }),
                   *reader);
    EXPECT_TRUE(WIFEXITED(run.waitForExit()));
    // End of file needs every write end closed, and the exit of the child alone does not give
    // that.
    EXPECT_FALSE(waitExited(*reader, 300ms)) << "the grandchild still holds the pipe";
    *stopRequested = true;
    reader->requestStop();
    ASSERT_TRUE(waitExited(*reader, 5s));
    // The flag goes up before the stop is requested, so one ordinary read may slip in between and
    // be counted; hence the one on top.
    EXPECT_LE(readsAfterStop->load(), PipeCaptureReader::readsAfterStop + 1);
    EXPECT_EQ(stored(*reader), QByteArray("{\"raw_text\":\"hi\"}\n"));
    // A requested stop is no failure, and the text read before it is kept.
    EXPECT_EQ(reader->storedTerminalError(), std::nullopt);
    reader->closeWakeupDescriptors();
}
}
