// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// The journal writer of tests/doubles, run as a process of its own.
class JournalWriterProcess {
public:
    explicit JournalWriterProcess(const QStringList &arguments);
    ~JournalWriterProcess();

    // SIGKILL, then the total the writer had reported appending.
    qint64 kill();

    // For the device-id mode: the printed line once the process has ended.
    QString finishedOutput();

private:
    void readReports();

    QProcess m_process;
    QByteArray m_pending;
    qint64 m_appended = 0;
};
