// SPDX-License-Identifier: GPL-3.0-or-later
// Opened URLs handed from a second instance to the running one, on real sockets, processes and the
// real scheduler.
#include <QuorvantisFoundation/SystemScheduler.h>
#include <QuorvantisPlatform/linux/OpenedUrlForwarder.h>
#include <QuorvantisPlatform/linux/OpenedUrlListener.h>
#include <QuorvantisPlatform/linux/OpenedUrlMessage.h>
#include <QuorvantisPlatform/linux/UnixSocket.h>

#include <tests/support/EventLoop.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace OpenedUrlForwardingTest {
const QString kCallback = QStringLiteral("quorvantis://oauth/callback?code=abc&state=xyz");

mode_t modeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

class OpenedUrlForwardingTest : public ::testing::Test {
protected:
    TemporaryHome home;
    QString folder = home.filePath(QStringLiteral("instance"));
    SystemScheduler scheduler { QCoreApplication::instance() };
    OpenedUrlListener listener { scheduler };
    QStringList received;
    int reopens = 0;

    bool listen()
    {
        return listener.listen(folder, [this](const QStringList &urls) {
            received += urls;
            reopens += urls.isEmpty() ? 1 : 0;
        });
    }

    // A second instance started with `urls`; its exit code, or -1 when it did not end in time.
    int forwardFromAnotherProcess(const QStringList &urls)
    {
        QProcess instance;
        instance.start(QStringLiteral(QUORVANTIS_OPENED_URLS), QStringList { QStringLiteral("forward"), folder } + urls);
        if (!runUntil([&instance] { return instance.state() == QProcess::NotRunning; }, 10s))
            return -1;
        return instance.exitStatus() == QProcess::NormalExit ? instance.exitCode() : -1;
    }

    // forwardOpenedUrls on a thread of its own, while this thread serves the listener.
    bool forwardFromThisProcess(const QString &message)
    {
        QFuture<bool> forwarded = QtConcurrent::run(
            [this, message] { return forwardOpenedUrls(folder, { message }) == OpenedUrlHandOver::acknowledged; });
        return waitFor(forwarded, 10s);
    }
};

TEST_F(OpenedUrlForwardingTest, ASecondInstanceHandsItsUrlsOverInOrder)
{
    ASSERT_TRUE(listen());
    EXPECT_EQ(modeOf(folder), mode_t(0700));
    EXPECT_EQ(modeOf(folder + QStringLiteral("/opened-urls.sock")), mode_t(0600));

    EXPECT_EQ(forwardFromAnotherProcess({ kCallback }), 0);
    EXPECT_TRUE(runUntil([this] { return received.size() == 1; }));
    EXPECT_EQ(received, QStringList { kCallback });

    received.clear();
    EXPECT_EQ(forwardFromAnotherProcess({ QStringLiteral("quorvantis://first"), QStringLiteral("quorvantis://second") }), 0);
    EXPECT_TRUE(runUntil([this] { return received.size() == 2; }));
    EXPECT_EQ(received, (QStringList { QStringLiteral("quorvantis://first"), QStringLiteral("quorvantis://second") }));

    // A launch without URLs asks for a reopen, which is acknowledged as well.
    received.clear();
    EXPECT_EQ(forwardFromAnotherProcess({}), 0);
    EXPECT_TRUE(runUntil([this] { return reopens == 1; }));
    EXPECT_TRUE(received.isEmpty());

    listener.stop();
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/opened-urls.sock")));
}

TEST_F(OpenedUrlForwardingTest, WithNobodyListeningTheSecondInstanceIsToldAtOnce)
{
    // With a time limit far beyond any test's wait, an answer at all shows it was told at once;
    // the second instance's process runs this same call (timing its start would test the load).
    constexpr auto kLongerThanAnyWait = 10min;
    EXPECT_EQ(forwardOpenedUrls(folder, { kCallback }, kLongerThanAnyWait), OpenedUrlHandOver::nobodyListens) << "no folder";
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(forwardOpenedUrls(folder, { kCallback }, kLongerThanAnyWait), OpenedUrlHandOver::nobodyListens) << "no socket";

    // A socket whose listener is gone refuses the connection, and a new listener replaces it.
    {
        const FileDescriptor stale = unixSocket::create(false);
        ASSERT_TRUE(unixSocket::bindPrivately(stale, QFile::encodeName(folder + QStringLiteral("/opened-urls.sock")), 1).file);
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    EXPECT_EQ(forwardOpenedUrls(folder, { kCallback }, kLongerThanAnyWait), OpenedUrlHandOver::nobodyListens) << "a stale socket";
    ASSERT_TRUE(listen());
    EXPECT_EQ(forwardFromAnotherProcess({ kCallback }), 0);
    EXPECT_TRUE(runUntil([this] { return received.size() == 1; }));
}

// A listener that takes the connection but does not answer (a stopped or busy instance) is told
// apart from none: it is still there, and the message may reach it later.
TEST_F(OpenedUrlForwardingTest, ASilentListenerIsToldApartFromNone)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/opened-urls.sock"));
    {
        const FileDescriptor gone = unixSocket::create(false);
        ASSERT_TRUE(unixSocket::bindPrivately(gone, path, 1).file);
    }
    EXPECT_EQ(forwardOpenedUrls(folder, { kCallback }, 5s), OpenedUrlHandOver::nobodyListens) << "a stale socket, at once";

    ::unlink(path.constData());
    const FileDescriptor silent = unixSocket::create(false);
    ASSERT_TRUE(unixSocket::bindPrivately(silent, path, 1).file);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(forwardOpenedUrls(folder, { kCallback }, 300ms), OpenedUrlHandOver::unanswered);
    EXPECT_GE(elapsed.elapsed(), 250);
    // What it was sent waits for it.
    const FileDescriptor accepted(::accept4(silent.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.isValid());
    EXPECT_EQ(unixSocket::receiveSome(accepted, 1024), openedUrlMessage::encode({ kCallback }));
}

TEST_F(OpenedUrlForwardingTest, ALiveListenersSocketIsLeftAlone)
{
    ASSERT_TRUE(listen());
    OpenedUrlListener second(scheduler);
    EXPECT_FALSE(second.listen(folder, [](const QStringList &) {}));
    EXPECT_EQ(forwardFromAnotherProcess({ kCallback }), 0);
    EXPECT_TRUE(runUntil([this] { return received == QStringList { kCallback }; }));
}

TEST_F(OpenedUrlForwardingTest, AMessageOverTheLimitIsDroppedWhole)
{
    ASSERT_TRUE(listen());
    // One URL and its line feed: exactly the limit, then one byte more.
    const QString largest = QStringLiteral("quorvantis://") + QString(openedUrlMessage::kMaxBytes - 14, QLatin1Char('a'));
    EXPECT_TRUE(forwardFromThisProcess(largest));
    EXPECT_TRUE(runUntil([this] { return received.size() == 1; }));
    EXPECT_EQ(received.value(0), largest);

    received.clear();
    EXPECT_FALSE(forwardFromThisProcess(largest + QLatin1Char('a')));
    EXPECT_FALSE(runUntil([this] { return !received.isEmpty(); }, 100ms));
}

TEST_F(OpenedUrlForwardingTest, ASilentPeerIsClosedAtTheLimitAndOneThatLeavesEarlyHarmsNothing)
{
    ASSERT_TRUE(listen());
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/opened-urls.sock"));
    const FileDescriptor silent = unixSocket::create(true);
    ASSERT_TRUE(unixSocket::connect(silent, *unixSocket::address(path)));
    QElapsedTimer elapsed;
    elapsed.start();
    // Closed by the listener: the read sees the end of the stream, not an acknowledgement.
    EXPECT_TRUE(runUntil([&] {
        char byte = 0;
        return ::recv(silent.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }, 10s));
    EXPECT_GE(elapsed.elapsed(), 1900);

    // A peer that sends its message and leaves before the acknowledgement (which then meets a
    // closed socket and raises no SIGPIPE).
    {
        const FileDescriptor hasty = unixSocket::create(false);
        ASSERT_TRUE(unixSocket::connect(hasty, *unixSocket::address(path)));
        const QByteArray message = openedUrlMessage::encode({ QStringLiteral("quorvantis://hasty") });
        ASSERT_EQ(::send(hasty.get(), message.constData(), std::size_t(message.size()), MSG_NOSIGNAL), message.size());
        ::shutdown(hasty.get(), SHUT_WR);
    }
    EXPECT_TRUE(runUntil([this] { return received.size() == 1; }));
    EXPECT_EQ(forwardFromAnotherProcess({ kCallback }), 0);
    EXPECT_TRUE(runUntil([this] { return received.size() == 2; }));
}

TEST_F(OpenedUrlForwardingTest, APeerOfAnotherUserIsClosedUnread)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "listening as another user needs root";
    // The listener runs as another user in its folder; root can still reach it, so the connection
    // gets as far as the peer check.
    constexpr uid_t otherUser = 65534;
    ::chmod(QFile::encodeName(home.path()).constData(), 0755);
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), otherUser, otherUser), 0);
    QProcess other;
    other.start(QStringLiteral("setpriv"), { QStringLiteral("--reuid=%1").arg(otherUser), QStringLiteral("--regid=%1").arg(otherUser),
                                              QStringLiteral("--clear-groups"), QStringLiteral(QUORVANTIS_OPENED_URLS),
                                              QStringLiteral("listen"), folder });
    ASSERT_TRUE(runUntil([&other] { return other.canReadLine() || other.state() == QProcess::NotRunning; }, 10s));
    ASSERT_EQ(other.readLine(), "listening\n") << other.readAllStandardError().constData();

    const FileDescriptor client = unixSocket::create(true);
    ASSERT_TRUE(unixSocket::connect(client, *unixSocket::address(QFile::encodeName(folder + QStringLiteral("/opened-urls.sock")))));
    const QByteArray message = openedUrlMessage::encode({ kCallback });
    // The listener may have closed the connection before the message goes out (EPIPE).
    ::send(client.get(), message.constData(), std::size_t(message.size()), MSG_NOSIGNAL);
    ::shutdown(client.get(), SHUT_WR);
    // Closed without an acknowledgement, and at once rather than at the time limit.
    EXPECT_TRUE(runUntil([&] {
        char byte = 0;
        return ::recv(client.get(), &byte, 1, MSG_DONTWAIT) == 0;
    }, 1s));
    other.closeWriteChannel();
    ASSERT_TRUE(runUntil([&other] { return other.state() == QProcess::NotRunning; }, 10s));
    EXPECT_EQ(other.readAllStandardOutput(), QByteArray()) << "nothing was delivered";
}

TEST_F(OpenedUrlForwardingTest, OnlyAPrivateFolderOfThisUserIsListenedIn)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_FALSE(listen()) << "mode 0755";
    EXPECT_EQ(modeOf(folder), mode_t(0755)) << "an existing folder is never changed";

    const QString link = home.filePath(QStringLiteral("link"));
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    ASSERT_TRUE(QFile::link(folder, link));
    OpenedUrlListener throughLink(scheduler);
    EXPECT_FALSE(throughLink.listen(link, [](const QStringList &) {})) << "a link in the folder's place";

    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
        EXPECT_FALSE(listen()) << "another user's folder";
    }

    const QString deep = home.filePath(QString(120, QLatin1Char('d')));
    OpenedUrlListener tooLong(scheduler);
    EXPECT_FALSE(tooLong.listen(deep, [](const QStringList &) {})) << "a socket path over 104 bytes";
}
}
