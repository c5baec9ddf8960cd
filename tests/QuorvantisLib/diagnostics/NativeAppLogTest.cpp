// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/diagnostics/NativeAppLog.h>

#include <tests/support/FileModes.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Exercises the log writer against real files in a temporary home: the modes of what it creates,
// redaction, failure reports, concurrent writers and rotation by size. Writes are handed over and
// finish later, so a test calls waitForWrites before it reads the log or the captured standard
// error; the fixture's log() does so itself. StandardErrorCapture swaps the process-wide
// descriptor, so it is set up just before the failing write and read after the wait. Line checks
// share this stamp pattern, which has no capturing groups, so a pattern that appends its own group
// can read it as group 1.
const QString kStamp = QStringLiteral(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] )");

// A file that cannot be opened reads as empty, so a missing log shows up as a failed comparison
// and not as an error of its own.
QByteArray readLogFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Anchoring makes stray text before or after the expected lines a failure; a plain search would
// accept it.
bool matchesWhole(const QString &pattern, const QString &text)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern)).match(text).hasMatch();
}

// Sends standard error to a temporary file for the lifetime of the object.
class StandardErrorCapture {
public:
    StandardErrorCapture()
    {
        // Lines handed over earlier report nothing into the capture.
        NativeAppLog::waitForWrites();
        // Text still buffered belongs to the old target and has to leave before the descriptor
        // changes.
        std::fflush(stderr);
        // This duplicate is the one way back to the original standard error once dup2 has replaced
        // it.
        m_saved = ::dup(STDERR_FILENO);
        const QByteArray path = QFile::encodeName(m_folder.filePath(QStringLiteral("stderr")));
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(file, STDERR_FILENO);
        ::close(file);
    }
    ~StandardErrorCapture() { restore(); }

    // Restores standard error first, so the file is complete when it is read and later failure
    // messages go to the real stream. The capture ends with the first call.
    QString text()
    {
        restore();
        return QString::fromUtf8(readLogFile(m_folder.filePath(QStringLiteral("stderr"))));
    }

private:
    // Runs from text() and again from the destructor; the -1 left behind turns the second run into
    // a no-op, so a closed descriptor is not reused.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushed while the descriptor still points at the file, or buffered output would miss the
        // capture.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    // The destructor body runs before members are destroyed, so standard error has left this
    // folder's file by the time the folder object goes away.
    TemporaryHome m_folder;
    int m_saved = -1;
};

class NativeAppLogTest : public testing::Test {
protected:
    QString logPath() const { return m_home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")); }
    QString log() const
    {
        NativeAppLog::waitForWrites();
        return QString::fromUtf8(readLogFile(logPath()));
    }

    TemporaryHome m_home;
};

TEST_F(NativeAppLogTest, FirstWriteCreatesThePrivateLogAndLaterWritesAppend)
{
    // With this mask a file requested as 0666 would end up 0644 and a folder requested as 0777
    // would end up 0755, so the 0600 and 0700 below show that the writer asks for private modes
    // itself.
    const ScopedUmask umask(022);
    NativeAppLog::write(QStringLiteral("a\nb"), m_home.path());
    // A null message still yields a stamp and a line feed.
    NativeAppLog::write(QString(), m_home.path());

    // The message's line feed is not escaped: two physical lines under one stamp.
    EXPECT_TRUE(matchesWhole(kStamp + QStringLiteral("a\nb\n") + kStamp + QStringLiteral("\n"), log()))
        << qPrintable(log());
    EXPECT_EQ(fileMode(logPath()), 0600);
    EXPECT_EQ(fileMode(m_home.filePath(QStringLiteral(".tavro/quorvantis"))), 0700);
    EXPECT_EQ(fileMode(m_home.filePath(QStringLiteral(".tavro"))), 0700);
}

TEST_F(NativeAppLogTest, RedactsTheMessageBeforeItReachesTheDisk)
{
    NativeAppLog::write(QStringLiteral("request failed Authorization: Bearer s3cr3t-value"), m_home.path());
    EXPECT_TRUE(matchesWhole(kStamp + QStringLiteral(R"(request failed Authorization: Bearer \[REDACTED\]\n)"), log()))
        << qPrintable(log());
}

TEST_F(NativeAppLogTest, HomeWithTrailingSlashNamesTheSameFile)
{
    NativeAppLog::write(QStringLiteral("one"), m_home.path() + u'/');
    NativeAppLog::write(QStringLiteral("two"), m_home.path());
    EXPECT_TRUE(matchesWhole(kStamp + QStringLiteral("one\n") + kStamp + QStringLiteral("two\n"), log()));
}

TEST_F(NativeAppLogTest, AnUnwritableHomeReportsExactlyOneRedactedLineOnStandardError)
{
    // Even root cannot make a folder below a regular file.
    const QString home = m_home.filePath(QStringLiteral("token=hunter2"));
    QFile blocker(home);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    StandardErrorCapture capture;
    NativeAppLog::write(QStringLiteral("lost line"), home);
    // The failure is reported when the write is carried out, so the capture has to stay in place
    // until then.
    NativeAppLog::waitForWrites();
    const QString reported = capture.text();

    EXPECT_TRUE(reported.startsWith(QStringLiteral("[Quorvantis] log write failed: "))) << qPrintable(reported);
    EXPECT_EQ(reported.count(u'\n'), 1);
    EXPECT_TRUE(reported.endsWith(u'\n'));
    EXPECT_FALSE(reported.contains(QStringLiteral("hunter2"))) << qPrintable(reported);
}

TEST_F(NativeAppLogTest, ALinkAtTheLogPathIsNotFollowed)
{
    const QString victim = m_home.filePath(QStringLiteral("victim"));
    QFile file(victim);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("untouched");
    file.close();
    // The folders must exist beforehand, since the link is placed where the log file would
    // otherwise be created.
    ASSERT_TRUE(QDir(m_home.path()).mkpath(QStringLiteral(".tavro/quorvantis")));
    ASSERT_TRUE(QFile::link(victim, logPath()));

    StandardErrorCapture capture;
    NativeAppLog::write(QStringLiteral("line"), m_home.path());
    NativeAppLog::waitForWrites();
    const QString reported = capture.text();

    // Appending through the link would have changed this content.
    EXPECT_EQ(readLogFile(victim), "untouched");
    EXPECT_TRUE(reported.startsWith(QStringLiteral("[Quorvantis] log write failed: "))) << qPrintable(reported);
    EXPECT_EQ(reported.count(u'\n'), 1);
}

TEST_F(NativeAppLogTest, ConcurrentWritersProduceOnlyWholeLines)
{
    constexpr int kThreads = 8;
    constexpr int kWritesPerThread = 1000;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The thread number is captured by value because the loop variable changes while the
        // writers run.
        writers.emplace_back([this, thread] {
            for (int index = 0; index < kWritesPerThread; ++index)
                NativeAppLog::write(QStringLiteral("writer=%1 index=%2 payload=%3")
                                        .arg(thread)
                                        .arg(index)
                                        .arg(QString(40, u'x')),
                                    m_home.path());
        });
    }
    // After the joins every write has been handed over, so the wait inside log() covers all of
    // them.
    for (std::thread &writer : writers)
        writer.join();

    const QStringList lines = log().split(u'\n');
    // 8 threads times 1000 writes give 8000 lines, and splitting after the final line feed adds
    // one empty entry, hence 8001.
    ASSERT_EQ(lines.size(), kThreads * kWritesPerThread + 1);
    EXPECT_TRUE(lines.last().isEmpty());
    // One digit is enough for the writer number while kThreads stays at ten or below. The fixed
    // run of 40 characters exposes a line cut short or mixed with another.
    const QRegularExpression whole(
        QRegularExpression::anchoredPattern(kStamp + QStringLiteral(R"((writer=\d index=\d+) payload=x{40})")));
    QSet<QString> seen;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch match = whole.match(lines.at(i));
        ASSERT_TRUE(match.hasMatch()) << "mixed line: " << qPrintable(lines.at(i));
        seen.insert(match.captured(1));
    }
    // Writer and index together identify a write, so 8000 distinct pairs in 8000 lines mean that
    // none was lost or doubled.
    EXPECT_EQ(seen.size(), kThreads * kWritesPerThread);
}

TEST_F(NativeAppLogTest, RotatesOnceBeforeALineWouldPassTheLimit)
{
    NativeAppLog::write(QStringLiteral("first"), m_home.path());
    NativeAppLog::waitForWrites();
    const QByteArray earlier = readLogFile(m_home.filePath(QStringLiteral(".tavro/quorvantis/Quorvantis.log")));
    // An older rotation is already in place, so the test also shows that rotating replaces it.
    QFile oldRotation(logPath() + QStringLiteral(".1"));
    ASSERT_TRUE(oldRotation.open(QIODevice::WriteOnly));
    oldRotation.write("oldest\n");
    oldRotation.close();
    // Fill the log up to four bytes below the limit.
    QFile fill(logPath());
    ASSERT_TRUE(fill.open(QIODevice::Append));
    // The existing bytes, plus the limit minus those bytes minus 5, plus one line feed come to the
    // limit minus 4.
    fill.write(QByteArray(NativeAppLog::kRotationBytes - earlier.size() - 5, 'f') + '\n');
    fill.close();
    const QByteArray full = readLogFile(logPath());
    ASSERT_EQ(full.size(), NativeAppLog::kRotationBytes - 4);

    // The stamp takes 27 bytes and "over" with its line feed 5, so 32 bytes meet 4 free ones and
    // the log must rotate first.
    NativeAppLog::write(QStringLiteral("over"), m_home.path());
    NativeAppLog::waitForWrites();

    // The full log moves over whole, and the new line goes to the fresh file alone.
    EXPECT_EQ(readLogFile(logPath() + QStringLiteral(".1")), full);
    EXPECT_TRUE(matchesWhole(kStamp + QStringLiteral("over\n"), log())) << qPrintable(log().left(200));
    EXPECT_EQ(fileMode(logPath()), 0600);
}

TEST_F(NativeAppLogTest, ALineThatFitsDoesNotRotate)
{
    NativeAppLog::write(QStringLiteral("first"), m_home.path());
    NativeAppLog::write(QStringLiteral("second"), m_home.path());
    NativeAppLog::waitForWrites();
    // A second write by itself is no reason to rotate; the size decides.
    EXPECT_FALSE(QFileInfo::exists(logPath() + QStringLiteral(".1")));
}
}
