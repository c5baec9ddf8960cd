// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisControlIntegration/router/ControlRouter.h>
#include <QuorvantisControlIntegration/server/LocalControlServer.h>

#include <tests/QuorvantisProduct/session/RecordingSessionSupport.h>
#include <tests/support/ControlTestClient.h>
#include <tests/support/EventLoop.h>
#include <tests/support/ProcessorTime.h>

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SharedTask.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// One complete request line, 60 bytes with its newline. Tests cut it into pieces or replace words
// in it, so its length and the single occurrence of "status" matter to them.
const QByteArray statusRequest = R"({"version":1,"id":"a","operation":"status","parameters":{}})" "\n";
// U+FEFF in UTF-8.
const QByteArray byteOrderMark = "\xEF\xBB\xBF";

// Answers every request with its operation name; held requests wait until released.
class FakeRouter final : public ControlRequestHandler {
public:
    // The request is taken by value because the coroutine may suspend at the gate, and its frame
    // must still own the id and operation when it resumes.
    QCoro::Task<ControlResponse> handleAwaitingCompletion(ControlRequest request) override
    {
        // Counted before the gate, so a test can wait on this number to know that a held request
        // has reached the router.
        ++received;
        if (holding) {
            const SharedTask<void> released(m_gate.future());
            co_await released;
        }
        co_return ControlResponse::success(request.id,
            ControlValue::Object { { "operation", request.operation }, { "padding", QString(resultPadding, u'x') } });
    }

    // Must run before the requests it should hold are sent. The gate works once: after release()
    // the flag stays true, but later requests find the gate finished and pass straight through.
    void hold()
    {
        holding = true;
        m_gate.start();
    }
    void release() { m_gate.finish(); }

    bool holding = false;
    int received = 0;
    // Number of filler characters added to each result, used to make responses larger than a limit
    // or a socket buffer.
    qsizetype resultPadding = 0;

private:
    QPromise<void> m_gate;
};

// Uses lstat so that a symbolic link is reported as itself, not as its target. The mask drops the
// file type bits. A path that cannot be examined gives 0, which fails a comparison with 0700 or
// 0600.
mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Turns the outcome of start() into one comparable string: "started", or the code of the
// ControlFailure it threw. Exceptions of other types pass through and fail the test.
QString codeOfStart(LocalControlServer &server)
{
    try {
        server.start();
        return QStringLiteral("started");
    } catch (const ControlFailure &failure) {
        return failure.code();
    }
}

// Checks the newline that ends each answer, then removes it before parsing. The failure message
// shows at most 200 bytes, since some answers are megabytes long.
ControlResponse answerOf(const QByteArray &line)
{
    EXPECT_TRUE(line.endsWith('\n')) << line.left(200).constData();
    return ControlResponse::parse(line.chopped(1));
}

ControlResponse exchange(const QString &socketPath, QList<QByteArray> pieces, std::chrono::milliseconds pause = 0ms)
{
    return answerOf(waitFor(controlTestClient::exchange(socketPath, std::move(pieces), pause), 10s));
}

// The lowest descriptor number process `pid` has free: a limit of it leaves the process none.
rlim_t lowestFreeDescriptor(pid_t pid)
{
    const QStringList names = QDir(QStringLiteral("/proc/%1/fd").arg(pid)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Counts up from 0 to the first number not listed: a listing of 0, 1, 2 and 4 gives 3.
    // RLIMIT_NOFILE is one more than the highest number that may be handed out, and descriptors
    // already open above a lowered limit stay usable.
    rlim_t free = 0;
    while (names.contains(QString::number(free)))
        ++free;
    return free;
}

// Declaration order matters: members are destroyed in reverse, so the server goes before the
// scheduler, the router and the temporary folder it was given. Each test starts the server itself,
// because several must prepare the folder first.
class LocalControlServerTest : public ::testing::Test {
protected:
    QTemporaryDir state;
    FakeScheduler scheduler;
    std::shared_ptr<FakeRouter> router = std::make_shared<FakeRouter>();
    LocalControlServer server { false, state.path(), router, scheduler };

    QString controlDirectory() const { return state.filePath("control"); }

    // Stopping does not end connections already accepted, which may still be answered afterwards.
    // The loop therefore runs until they are gone, while the fixture's members still exist. Tests
    // that never started the server, or stopped it already, also come through here.
    void TearDown() override
    {
        server.stop();
        runUntil([this] { return server.clientCount() == 0; });
    }
};

}

TEST_F(LocalControlServerTest, StartSecuresFolderAndSocketAndStopRemovesTheSocket)
{
    server.start();
    EXPECT_EQ(modeOf(controlDirectory()), 0700u);
    EXPECT_EQ(modeOf(server.socketPath()), 0600u);
    // A second start while listening must neither throw nor disturb the listener.
    server.start();
    EXPECT_TRUE(server.isListening());

    const ControlResponse response = exchange(server.socketPath(), { statusRequest });
    EXPECT_EQ(response, ControlResponse::success("a", ControlValue::Object { { "operation", "status" }, { "padding", "" } }));

    server.stop();
    EXPECT_FALSE(QFile::exists(server.socketPath()));
    // The same object can be started again after a stop.
    EXPECT_EQ(codeOfStart(server), "started");
}

// The refusal must come before any file system work, so the control folder must not exist
// afterwards.
TEST_F(LocalControlServerTest, PreviewSessionCreatesNothing)
{
    SessionFixture preview;
    ASSERT_TRUE(preview.session->isPreview());
    LocalControlServer previewServer(*preview.session, state.path(), scheduler);
    EXPECT_EQ(codeOfStart(previewServer), "preview_disabled");
    EXPECT_FALSE(QFile::exists(controlDirectory()));
}

TEST_F(LocalControlServerTest, RefusesAnUnsafeControlFolder)
{
    ASSERT_TRUE(QDir().mkpath(controlDirectory()));
    ASSERT_EQ(::chmod(QFile::encodeName(controlDirectory()).constData(), 0755), 0);
    EXPECT_EQ(codeOfStart(server), "unsafe_directory");
    // The server refuses a folder with the wrong mode and leaves that mode as it was, rather than
    // tightening it.
    EXPECT_EQ(modeOf(controlDirectory()), 0755u);

    ASSERT_TRUE(QDir(controlDirectory()).removeRecursively());
    // The link's target has the right owner and mode, so the link itself is the one reason left
    // for refusal.
    const QString elsewhere = state.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(elsewhere, controlDirectory()));
    EXPECT_EQ(codeOfStart(server), "unsafe_directory");

    // Giving the folder to another owner needs root; for other users this case is left out and the
    // test ends here.
    if (::geteuid() == 0) {
        // Removes the link, not the folder it points to.
        ASSERT_TRUE(QFile::remove(controlDirectory()));
        ASSERT_TRUE(QDir().mkpath(controlDirectory()));
        ASSERT_EQ(::chmod(QFile::encodeName(controlDirectory()).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(controlDirectory()).constData(), 65534, 65534), 0);
        EXPECT_EQ(codeOfStart(server), "unsafe_directory");
    }
}

// Builds the longest state folder name that still fits. With a 20-byte temporary path, the fill is
// 103 - 21 - 21 = 61, and 20 + 1 + 61 + 21 gives a 103-byte socket path, 104 with the NUL. The
// folder does not exist yet, so start() also has to create the missing parent.
TEST_F(LocalControlServerTest, SocketPathLimitIsOneHundredAndFourBytesWithTheNul)
{
    // "/control/control.sock" takes 21 bytes after the state folder.
    const qsizetype fill = 103 - 21 - (state.path().size() + 1);
    // A long temporary path would leave no room for the fill, so the test stops here instead of
    // checking a different length.
    ASSERT_GT(fill, 1);
    const QString fitting = state.filePath(QString(fill, u'f'));
    LocalControlServer atLimit(false, fitting, router, scheduler);
    EXPECT_EQ(atLimit.socketPath().size(), 103);
    EXPECT_EQ(codeOfStart(atLimit), "started");
    atLimit.stop();

    // One more byte makes the path 104 bytes, 105 with the NUL.
    LocalControlServer overLimit(false, fitting + "g", router, scheduler);
    EXPECT_EQ(codeOfStart(overLimit), "path_too_long");
}

TEST_F(LocalControlServerTest, LeavesAnUnrelatedFileAtTheSocketPathAlone)
{
    // The folder gets the mode the server demands, so that start() passes the folder check and
    // gets as far as the socket path.
    ASSERT_TRUE(QDir().mkpath(controlDirectory()));
    ::chmod(QFile::encodeName(controlDirectory()).constData(), 0700);
    QFile regular(server.socketPath());
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.close();
    EXPECT_EQ(codeOfStart(server), "unsafe_socket");
    EXPECT_TRUE(QFile::exists(server.socketPath()));

    ASSERT_TRUE(QFile::remove(server.socketPath()));
    ASSERT_TRUE(QDir().mkdir(server.socketPath()));
    EXPECT_EQ(codeOfStart(server), "unsafe_socket");
    EXPECT_TRUE(QFileInfo(server.socketPath()).isDir());
}

TEST_F(LocalControlServerTest, ReclaimsAStaleSocketButNotALiveOne)
{
    ASSERT_TRUE(QDir().mkpath(controlDirectory()));
    ::chmod(QFile::encodeName(controlDirectory()).constData(), 0700);
    {
        // Closing a bound Unix socket does not remove its file. When this block ends, the file is
        // left with nobody behind it, as after a crash.
        const FileDescriptor crashed = unixSocket::create(false);
        ASSERT_TRUE(unixSocket::bind(crashed, *unixSocket::address(QFile::encodeName(server.socketPath()))));
    }
    EXPECT_EQ(codeOfStart(server), "started");
    EXPECT_EQ(exchange(server.socketPath(), { statusRequest }).ok, true);

    LocalControlServer second(false, state.path(), router, scheduler);
    EXPECT_EQ(codeOfStart(second), "already_running");
    // The refused second server must not have taken the socket away from the first.
    EXPECT_TRUE(server.isListening());
}

// With the queue full and nobody accepting, a non-blocking connect on Linux fails with EAGAIN, not
// with the ECONNREFUSED of a dead socket. Reading that failure as a stale socket would delete the
// file of a live listener.
TEST_F(LocalControlServerTest, ALiveListenerWithAFullBacklogIsStillRunning)
{
    ASSERT_TRUE(QDir().mkpath(controlDirectory()));
    ::chmod(QFile::encodeName(controlDirectory()).constData(), 0700);
    const sockaddr_un address = *unixSocket::address(QFile::encodeName(server.socketPath()));
    const FileDescriptor listener = unixSocket::create(false);
    ASSERT_TRUE(unixSocket::bind(listener, address));
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    std::vector<FileDescriptor> waiting;
    // Eight attempts are more than a backlog of 0 can queue. The later ones are expected to fail,
    // so the results are ignored, and the vector keeps the clients open until the end.
    for (int attempt = 0; attempt < 8; ++attempt) {
        FileDescriptor client = unixSocket::create(true);
        unixSocket::connect(client, address);
        waiting.push_back(std::move(client));
    }
    EXPECT_EQ(codeOfStart(server), "already_running");
    EXPECT_TRUE(QFile::exists(server.socketPath()));
}

// The path alone does not prove that the file is the server's own, so stop() must leave a file
// that took the socket's place.
TEST_F(LocalControlServerTest, StopLeavesAFileThatReplacedTheSocket)
{
    server.start();
    ASSERT_TRUE(QFile::remove(server.socketPath()));
    QFile replacement(server.socketPath());
    ASSERT_TRUE(replacement.open(QIODevice::WriteOnly));
    replacement.close();
    server.stop();
    EXPECT_TRUE(QFile::exists(server.socketPath()));
}

TEST_F(LocalControlServerTest, Framing)
{
    server.start();
    const QByteArray prefix = R"({"version":1,"id":"long","operation":")";
    const QByteArray suffix = R"(","parameters":{}})";
    // The prefix has 38 bytes and the suffix 18, so 65479 letters fill the line to 65535. With its
    // newline it is exactly 65536 bytes, the full 64 KiB.
    const QByteArray longLine = prefix + QByteArray(65535 - prefix.size() - suffix.size(), 'o') + suffix;
    ASSERT_EQ(longLine.size(), 65535);

    // An empty code means that the request must succeed; the message is compared only for
    // failures. Failures here expect an empty id, as no valid request was read to take one from.
    struct Case {
        const char *name;
        QList<QByteArray> pieces;
        std::chrono::milliseconds pause;
        QString id;
        QString code;
        QString message;
    };
    // The trickle case sends a piece every 600 ms, so no single gap reaches two seconds but the
    // fifth piece comes after about 2.4: the time limit covers the whole request and does not
    // restart with each piece. The silent case sends nothing and gets a different code. Bytes
    // after the first newline are ignored, and a byte-order mark inside an id must survive
    // decoding.
    const Case cases[] = {
        { "pieces", { statusRequest.left(10), statusRequest.mid(10, 20), statusRequest.mid(30) }, 50ms, "a", {}, {} },
        { "trailing bytes", { statusRequest + "garbage\nmore" }, 0ms, "a", {}, {} },
        { "longest line", { longLine + "\n" }, 0ms, "long", {}, {} },
        { "id that begins with a byte-order mark",
            { QByteArray(statusRequest).replace("\"a\"", "\"" + byteOrderMark + "abc\"") }, 0ms,
            QStringLiteral(u"\uFEFFabc"), {}, {} },
        { "too long", { QByteArray(65537, ' ') + "\n" }, 0ms, "", "request_too_large", "Requests are limited to 64 KiB." },
        { "not a request", { "{\"version\":1}\n" }, 0ms, "", "invalid_request", "Send one versioned JSON request followed by a newline." },
        { "not json", { "hello\n" }, 0ms, "", "invalid_request", "Send one versioned JSON request followed by a newline." },
        { "trickle", { "{", "\"", "v", "e", "r" }, 600ms, "", "request_too_large",
            "Requests are limited to 64 KiB and must arrive within two seconds." },
        { "silent", {}, 0ms, "", "invalid_request", "The request was incomplete or timed out." },
    };
    for (const Case &item : cases) {
        const ControlResponse response = exchange(server.socketPath(), item.pieces, item.pause);
        EXPECT_EQ(response.id, item.id) << item.name;
        EXPECT_EQ(response.ok, item.code.isEmpty()) << item.name;
        if (!item.code.isEmpty()) {
            EXPECT_EQ(response.error, ControlFailure(item.code, item.message)) << item.name;
        }
    }
}

// Shutting down just the sending side leaves the client able to read. The server sees the end of
// input before a newline and still owes an answer, unlike the trickle case, where time runs out.
// MSG_NOSIGNAL turns a write to a closed peer into an error instead of a fatal SIGPIPE.
TEST_F(LocalControlServerTest, AClientThatClosesItsSideEarlyHearsTheRequestWasIncomplete)
{
    server.start();
    const FileDescriptor client = controlTestClient::connectTo(server.socketPath());
    ASSERT_EQ(::send(client.get(), "{\"ver", 5, MSG_NOSIGNAL), 5);
    ::shutdown(client.get(), SHUT_WR);
    const QFuture<QByteArray> answer = controlTestClient::readLater(client);
    EXPECT_EQ(answerOf(waitFor(answer)).error,
        ControlFailure("invalid_request", "The request was incomplete or timed out."));
}

TEST_F(LocalControlServerTest, AnOversizedResponseIsReplacedByAFailureWithTheRequestId)
{
    server.start();
    // The padding alone is 4 MiB, so the JSON around it takes the response over the limit.
    router->resultPadding = 4194304;
    const ControlResponse response = exchange(server.socketPath(), { statusRequest });
    EXPECT_EQ(response, ControlResponse::failure("a",
        ControlFailure("response_too_large", "Request fewer records to keep the response below 4 MiB.")));
}

TEST_F(LocalControlServerTest, SeventeenthClientIsClosedWithoutAByteUntilASlotFrees)
{
    server.start();
    router->hold();
    QList<QFuture<QByteArray>> held;
    for (int client = 0; client < LocalControlServer::maxClients; ++client)
        held.append(controlTestClient::exchange(server.socketPath(), { statusRequest }));
    // Once the router has received all of them, every slot is known to be taken, and the next
    // connection must be the one refused.
    ASSERT_TRUE(runUntil([this] { return router->received == LocalControlServer::maxClients; }));

    const FileDescriptor refused = controlTestClient::connectTo(server.socketPath());
    const QFuture<QByteArray> nothing = controlTestClient::readLater(refused);
    // An empty result means that the connection ended without a byte, not even an error line.
    EXPECT_EQ(waitFor(nothing), QByteArray());

    router->release();
    for (const QFuture<QByteArray> &answer : held)
        EXPECT_TRUE(answerOf(waitFor(answer)).ok);
    // A client can have its answer before the server gives up the slot, so the count must reach
    // zero before the next connection is tried.
    ASSERT_TRUE(runUntil([this] { return server.clientCount() == 0; }));
    EXPECT_TRUE(exchange(server.socketPath(), { statusRequest }).ok);
}

TEST_F(LocalControlServerTest, SixteenClientsAskingInATightLoopAreAllAnswered)
{
    // Each client connects again as soon as it has read its answer, while the server may not have
    // closed the connection that carried it yet.
    server.start();
    constexpr int rounds = 300;
    const QString socketPath = server.socketPath();
    const QDeadlineTimer deadline(60s);
    std::atomic<int> answered = 0;
    std::atomic<int> finished = 0;
    {
        // The clients block on their sockets, so they need their own threads while this one runs
        // the event loop. The jthreads join when the block ends, before the variables they capture
        // by reference go away.
        std::vector<std::jthread> clients;
        for (int client = 0; client < LocalControlServer::maxClients; ++client) {
            clients.emplace_back([&] {
                for (int round = 0; round < rounds && !deadline.hasExpired(); ++round) {
                    const FileDescriptor socket = controlTestClient::connectTo(socketPath);
                    ::send(socket.get(), statusRequest.constData(), std::size_t(statusRequest.size()), MSG_NOSIGNAL);
                    // A connection closed without an answer ends this client's rounds, which
                    // leaves the total below maxClients * rounds.
                    if (!controlTestClient::readLine(socket).endsWith('\n'))
                        break;
                    ++answered;
                }
                ++finished;
            });
        }
        // Waits longer than the clients' own 60 second deadline, so slow clients give up by
        // themselves first.
        EXPECT_TRUE(runUntil([&] { return finished == LocalControlServer::maxClients; }, 70s));
    }
    EXPECT_EQ(answered, LocalControlServer::maxClients * rounds);
}

// The router finishes only after the stop, and its late result must not reach the client, which
// hears that the outcome was not observed.
TEST_F(LocalControlServerTest, StopWhileTheRouterWorksAnswersUnavailable)
{
    server.start();
    router->hold();
    const QFuture<QByteArray> answer = controlTestClient::exchange(server.socketPath(), { statusRequest });
    ASSERT_TRUE(runUntil([this] { return router->received == 1; }));
    server.stop();
    router->release();
    EXPECT_EQ(answerOf(waitFor(answer)), ControlResponse::failure("a",
        ControlFailure("unavailable", "The candidate app stopped before completion was observed.")));
}

// The 300 ms pause leaves the request half sent when the server stops. The accepted connection is
// still read to the end and answered, but with a different message from the previous test, because
// the router was never asked.
TEST_F(LocalControlServerTest, ARequestReadAfterStopIsAnsweredAsStopping)
{
    server.start();
    const QFuture<QByteArray> answer
        = controlTestClient::exchange(server.socketPath(), { statusRequest.left(5), statusRequest.mid(5) }, 300ms);
    ASSERT_TRUE(runUntil([this] { return server.clientCount() == 1; }));
    server.stop();
    EXPECT_EQ(answerOf(waitFor(answer)), ControlResponse::failure("a",
        ControlFailure("unavailable", "The candidate app is stopping.")));
    EXPECT_EQ(router->received, 0);
}

TEST_F(LocalControlServerTest, AClientThatLeavesWithoutReadingCostsNothing)
{
    server.start();
    // A 1 MiB answer is more than a Unix socket normally buffers, so the server cannot simply hand
    // it to the kernel and finish. The client closes at the end of the block, and the server must
    // then give up the write and free the slot.
    router->resultPadding = 1 << 20;
    {
        const FileDescriptor client = controlTestClient::connectTo(server.socketPath());
        ASSERT_EQ(::send(client.get(), statusRequest.constData(), std::size_t(statusRequest.size()), MSG_NOSIGNAL),
            statusRequest.size());
        ASSERT_TRUE(runUntil([this] { return router->received == 1; }));
    }
    ASSERT_TRUE(runUntil([this] { return server.clientCount() == 0; }));
    EXPECT_TRUE(exchange(server.socketPath(), { statusRequest }).ok);
}

TEST_F(LocalControlServerTest, APeerOfAnotherUserIsAcceptedAndClosedWithoutAnAnswer)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "serving as another user needs root";
    // The server runs as this user and owns the state folder; root can still reach its 0700 folder,
    // so the connection gets through to the peer check.
    constexpr uid_t otherUser = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(state.path()).constData(), otherUser, otherUser), 0);
    // The helper serves the same state folder, so the fixture's server, never started here,
    // supplies the matching socket path.
    QProcess helper;
    helper.start(QUORVANTIS_CONTROL_SERVER_AS, { QString::number(otherUser), state.path() });
    // Also ends when the helper exits, so a failed launch is reported at once with its error
    // output.
    ASSERT_TRUE(runUntil([&helper] { return helper.canReadLine() || helper.state() == QProcess::NotRunning; }, 10s));
    ASSERT_EQ(helper.readLine(), "listening\n") << helper.readAllStandardError().constData();

    const FileDescriptor client = controlTestClient::connectTo(server.socketPath());
    ASSERT_TRUE(client.isValid());
    // The server may have closed the connection before the request goes out (EPIPE).
    ::send(client.get(), statusRequest.constData(), std::size_t(statusRequest.size()), MSG_NOSIGNAL);
    QElapsedTimer elapsed;
    elapsed.start();
    const QFuture<QByteArray> answer = controlTestClient::readLater(client);
    EXPECT_EQ(waitFor(answer, 10s), QByteArray());
    // Closed by the server, not left waiting until the reader's own time-out.
    EXPECT_LT(elapsed.elapsed(), 4000);

    // The end of its input tells the helper to stop, which must also remove the socket.
    helper.closeWriteChannel();
    ASSERT_TRUE(runUntil([&helper] { return helper.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(helper.readAllStandardOutput(), QByteArray());
    EXPECT_FALSE(QFile::exists(server.socketPath()));
}

TEST_F(LocalControlServerTest, OutOfDescriptorsAQueuedConnectionWaitsWithoutSpinningAndIsServedLater)
{
    // The server runs in a process of its own, whose descriptor limit the test lowers; its log
    // goes to standard error.
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_FORCE_STDERR_LOGGING", "1");
    helper.setProcessEnvironment(environment);
    helper.start(QUORVANTIS_CONTROL_SERVER_AS, { QString::number(::getuid()), state.path() });
    ASSERT_TRUE(runUntil([&helper] { return helper.canReadLine() || helper.state() == QProcess::NotRunning; }, 10s));
    // The streamed text is evaluated only if the assertion fails, so on success the error output
    // stays unread for the log count at the end.
    ASSERT_EQ(helper.readLine(), "listening\n") << helper.readAllStandardError().constData();
    const auto pid = pid_t(helper.processId());
    rlimit original {};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &original), 0);
    // Only the soft limit is lowered. Keeping the hard limit lets the test raise the soft one
    // again without privileges.
    const rlimit exhausted { lowestFreeDescriptor(pid), original.rlim_max };
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &exhausted, nullptr), 0);

    // The kernel completes the connection and buffers the request without the server accepting, so
    // both steps succeed even now.
    const FileDescriptor client = controlTestClient::connectTo(server.socketPath());
    ASSERT_TRUE(client.isValid());
    ASSERT_EQ(::send(client.get(), statusRequest.constData(), std::size_t(statusRequest.size()), MSG_NOSIGNAL),
        statusRequest.size());
    // Half a second out of descriptors, in which the server retries about five times.
    const qint64 ticksBefore = processorTicks(pid);
    QThread::msleep(500);
    const qint64 ticksSpent = processorTicks(pid) - ticksBefore;
    // At 100 ticks per second the bound is 10 ticks, or 100 ms of CPU time. A loop spinning
    // through the 500 ms wait would use about 50.
    EXPECT_LT(ticksSpent, sysconf(_SC_CLK_TCK) / 10) << "clock ticks of CPU time while the connection waited";
    char byte = 0;
    // With nothing to read, recv returns -1. A closed connection would give 0 and an answer 1, so
    // either fails the check.
    EXPECT_LT(::recv(client.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT), 0) << "answered while out of descriptors";

    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &original, nullptr), 0);
    const QFuture<QByteArray> answer = controlTestClient::readLater(client);
    EXPECT_EQ(answerOf(waitFor(answer, 10s)), ControlResponse::success("a", ControlValue::Object {}));

    helper.closeWriteChannel();
    ASSERT_TRUE(runUntil([&helper] { return helper.state() == QProcess::NotRunning; }, 10s));
    // Several retries fail during the wait, but they must share a single log line.
    EXPECT_EQ(helper.readAllStandardError().count("no file descriptor left"), 1) << "logged once for the episode";
}

// Uses the real ControlRouter on a recording session. A refusal by the session must come back as a
// failed response carrying its message, and must not prevent a later start on the same server.
TEST_F(LocalControlServerTest, AStartTheSessionRefusesIsAnsweredAsAnErrorAndLaterAccepted)
{
    RecordingFixture recorder;
    recorder.driver->unresolvedCapture = true;
    LocalControlServer served(
        false, state.filePath("served"), std::make_shared<ControlRouter>(*recorder.session), scheduler);
    served.start();
    const QByteArray start = QByteArray(statusRequest).replace("status", "recording.start");

    EXPECT_EQ(exchange(served.socketPath(), { start }),
        ControlResponse::failure("a",
            ControlFailure("unavailable", "Use Retry saving or Discard capture before starting another recording.")));

    recorder.driver->unresolvedCapture = false;
    EXPECT_EQ(exchange(served.socketPath(), { start }),
        ControlResponse::success("a", ControlValue::Object { { "accepted", true }, { "phase", "starting" } }));
    served.stop();
    // TearDown drains only the fixture's server, so this one has to be emptied here, before it and
    // the session are destroyed.
    ASSERT_TRUE(runUntil([&served] { return served.clientCount() == 0; }));
}

TEST_F(LocalControlServerTest, AnOrdinaryProgramSpeaksTheProtocol)
{
    server.start();
    QProcess socat;
    socat.start("socat", { "-", "UNIX-CONNECT:" + server.socketPath() });
    ASSERT_TRUE(socat.waitForStarted(5000)) << "socat is missing: scripts/install-deps installs it";
    socat.write(statusRequest);
    // Closing the input after a complete line must not count as an incomplete request. socat exits
    // once the server has answered and closed.
    socat.closeWriteChannel();
    ASSERT_TRUE(runUntil([&socat] { return socat.state() == QProcess::NotRunning; }, 10s));
    const QByteArray output = socat.readAllStandardOutput();
    EXPECT_EQ(output.count('\n'), 1);
    EXPECT_EQ(answerOf(output).id, "a");
}
