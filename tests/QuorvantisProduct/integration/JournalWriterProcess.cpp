// SPDX-License-Identifier: GPL-3.0-or-later
#include "JournalWriterProcess.h"

#include <csignal>

// Starts the journal writer as a child process and turns its standard output into a byte total or
// a line of text. Standard error goes straight to the test's own, so only reports arrive on the
// pipe. kill() and finishedOutput() both drain that pipe, so what one has read is gone for the
// other. The destructor ends a child that still runs.
JournalWriterProcess::JournalWriterProcess(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QUORVANTIS_JOURNAL_WRITER), arguments);
}

JournalWriterProcess::~JournalWriterProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

qint64 JournalWriterProcess::kill()
{
    ::kill(pid_t(m_process.processId()), SIGKILL);
    m_process.waitForFinished(5000);
    readReports();
    return m_appended;
}

QString JournalWriterProcess::finishedOutput()
{
    m_process.waitForFinished(10000);
    return QString::fromUtf8(m_process.readAllStandardOutput()).trimmed();
}

void JournalWriterProcess::readReports()
{
    m_pending += m_process.readAllStandardOutput();
    // Only lines ended by a newline count; a report cut off by the kill stays in m_pending. Each
    // total replaces the last: "appended 4800", then "appended 9600", gives 9600.
    for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
        const QByteArray line = m_pending.left(end);
        m_pending.remove(0, end + 1);
        if (line.startsWith("appended "))
            m_appended = line.mid(9).toLongLong();
    }
}
