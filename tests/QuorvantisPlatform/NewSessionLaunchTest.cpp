// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/NewSessionLaunch.h>

#include <tests/support/EventLoop.h>
#include <tests/support/StandInCopy.h>

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace NewSessionLaunchTest {

TEST(NewSessionLaunch, TheProgramLeadsASessionOfItsOwnWithTheArgumentsGiven)
{
    const StandInCopy copy("2.0");
    const QString report = copy.folder() + u'/' + StandInCopy::reportName;
    struct Case {
        const char *name;
        QStringList arguments;
        QString recorded;
    };
    const Case cases[] = {
        {"a normal launch", {}, QString()},
        {"arguments as given", {u"--flag"_s, u"two words"_s}, u"--flag two words"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous case's report, which would otherwise end the wait below before this
        // child has written its own.
        QFile::remove(report);
        const std::optional<pid_t> child = startInNewSession(copy.path(), c.arguments);
        ASSERT_TRUE(child.has_value());
        ASSERT_TRUE(runUntil([&] { return QFileInfo::exists(report); }, std::chrono::seconds(10)));
        int status = 0;
        // Reaps the child, and by waiting for its exit also makes sure that the report is complete
        // before it is read.
        ASSERT_EQ(::waitpid(*child, &status, 0), *child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], "2.0");
        // The second line holds the process id and the third the session id; they are equal only
        // in a session's leader.
        EXPECT_EQ(lines[1].toLongLong(), qint64(*child));
        EXPECT_EQ(lines[2], lines[1]) << "the session leader";
        EXPECT_NE(lines[2].toLongLong(), qint64(::getsid(0)));
        EXPECT_EQ(QString::fromUtf8(lines[3]), c.recorded);
    }
    // A program that cannot be started is reported to the caller.
    EXPECT_FALSE(startInNewSession(copy.folder() + u"/missing"_s, {}).has_value());
}

}
