// SPDX-License-Identifier: GPL-3.0-or-later
// The companion stand-in does what its script says and reports each run.
#include "CompanionScript.h"

#include <tests/support/TemporaryHome.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

namespace CompanionStandInTest {
class CompanionStandIn : public testing::Test {
protected:
    // Must stay ahead of `script`, whose initializer takes its path from here: members are built
    // in declaration order.
    TemporaryHome home;
    // Where the stand-in looks without QUORVANTIS_COMPANION_SCRIPT.
    CompanionScript script { home.path(), QStringLiteral(".quorvantis-companion-script.json") };

    // Runs the stand-in with only HOME set, as the self-check does, so that the script is found
    // in the home folder.
    void run(QProcess &process, const QStringList &arguments)
    {
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUORVANTIS_COMPANION_STAND_IN), arguments);
        ASSERT_TRUE(process.waitForFinished(10'000));
    }
};

const auto command = &CompanionScript::command;
const auto step = &CompanionScript::step;

TEST_F(CompanionStandIn, DoesWhatItsScriptSaysAndReportsEachRun)
{
    // A command's arguments are matched against the start of a run's: `--json transcribe` also
    // answers the run below that adds a file and a language.
    script.write(
        QJsonArray {
            command({ "--json", "transcribe" },
                    { step("stdout", QStringLiteral("note {\"raw_text\":\"hi\"} {\"processed_text\":\"Hi.\"}")),
                      step("stderr", QStringLiteral("warming up\n")), step("stdoutBytes", 30) }),
            command({ "--json", "save-text" }, { step("error", QStringLiteral("disk full")), step("exit", 3) }),
            command({ "--json", "stats" }, { step("signal", SIGTERM) }),
        },
        QStringLiteral("0.1.0"));

    struct Case {
        QStringList arguments;
        QByteArray standardOutput;
        QByteArray standardError;
        QProcess::ExitStatus status;
        int exitCode;
    };
    // `stdoutBytes` 30 gives the alphabet once and four letters more, 26 + 4, right after the
    // scripted text. `--version` is answered from the script's version, and a run that no command
    // matches exits with 2 and says so on both streams.
    const Case cases[] = {
        { { "--version" }, "0.1.0\n", "", QProcess::NormalExit, 0 },
        { { "--json", "transcribe", "/tmp/capture.wav", "--language", "en" },
          "note {\"raw_text\":\"hi\"} {\"processed_text\":\"Hi.\"}abcdefghijklmnopqrstuvwxyzabcd", "warming up\n",
          QProcess::NormalExit, 0 },
        { { "--json", "save-text", "--text-file", "/tmp/t.txt" }, "ERROR: disk full\n", "", QProcess::NormalExit, 3 },
        { { "--json", "stats" }, "", "", QProcess::CrashExit, SIGTERM },
        { { "delete", "rec-1" }, "ERROR: no scripted command\n", "no scripted command for: delete rec-1\n",
          QProcess::NormalExit, 2 },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.arguments.join(u' ').toStdString());
        QProcess process;
        run(process, testCase.arguments);
        EXPECT_EQ(process.readAllStandardOutput(), testCase.standardOutput);
        EXPECT_EQ(process.readAllStandardError(), testCase.standardError);
        EXPECT_EQ(process.exitStatus(), testCase.status);
        // QProcess defines the exit code only for a normal exit, so the SIGTERM in the crash row
        // is not compared.
        if (testCase.status == QProcess::NormalExit) {
            EXPECT_EQ(process.exitCode(), testCase.exitCode);
        }
    }

    const QList<QJsonObject> lines = script.reports();
    // Ends the test on a mismatch, since the loop uses the report's index to look up `cases`.
    // Reports stand in the order of the runs, which are numbered from 1.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QJsonObject &line = lines[index];
        EXPECT_EQ(line.value(QStringLiteral("run")).toInt(), index + 1);
        EXPECT_EQ(line.value(QStringLiteral("arguments")).toArray(), QJsonArray::fromStringList(cases[index].arguments));
        EXPECT_EQ(line.value(QStringLiteral("environment")).toObject().value(QStringLiteral("HOME")).toString(), home.path());
        EXPECT_EQ(line.value(QStringLiteral("descriptors")).toArray().first().toInt(), 0);
        EXPECT_GT(line.value(QStringLiteral("processGroup")).toInt(), 0);
    }
}

// (A grandchild holding standard output is seen by the capture reader's own test.)
TEST_F(CompanionStandIn, SleepsAndIgnoresTerminationAsAsked)
{
    // The order of the steps matters: the text is printed after SIGTERM is ignored, so reading it
    // proves that the signal may be sent. The sleep then keeps the process alive past the wait
    // below.
    script.write({ command({ "stubborn" }, { step("ignoreTerm", true), step("stdout", QStringLiteral("ignoring\n")), step("sleepMs", -1) }) });

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home.path());
    QProcess stubborn;
    stubborn.setProcessEnvironment(environment);
    stubborn.start(QStringLiteral(QUORVANTIS_COMPANION_STAND_IN), { QStringLiteral("stubborn") });
    ASSERT_TRUE(stubborn.waitForStarted());
    // Once it says so, it ignores SIGTERM.
    ASSERT_TRUE(stubborn.waitForReadyRead(5'000));
    stubborn.terminate();
    EXPECT_FALSE(stubborn.waitForFinished(300));
    // SIGKILL cannot be ignored, and QProcess reports a death by signal as a crash.
    stubborn.kill();
    ASSERT_TRUE(stubborn.waitForFinished(5'000));
    EXPECT_EQ(stubborn.exitStatus(), QProcess::CrashExit);
}
}
