// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// Runs a writer program that prints "written" once each document it writes is in place, and kills
// it (SIGKILL) once it has printed that `writes` times: in the middle of a later write.
inline testing::AssertionResult killWriterMidWrite(const QString &program, const QStringList &arguments, int writes)
{
    QProcess writer;
    writer.start(program, arguments);
    if (!writer.waitForStarted(5000))
        return testing::AssertionFailure() << "the writer did not start";
    QByteArray output;
    while (output.count("written\n") < writes && writer.waitForReadyRead(10000))
        output += writer.readAllStandardOutput();
    const bool reached = output.count("written\n") >= writes;
    const QByteArray errors = writer.readAllStandardError();
    writer.kill();
    if (!writer.waitForFinished(5000))
        return testing::AssertionFailure() << "the writer did not end";
    if (!reached)
        return testing::AssertionFailure() << "the writer stopped before its write " << writes << ": "
                                           << errors.toStdString();
    return testing::AssertionSuccess();
}
