// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QString>

// The probe window helper (tests/doubles/probe-window) running as a child process on the test's
// display, started once the desktop's accessibility is switched on; `arguments` choose the shape of
// its accessibility tree. Commands wait for the helper's answer; a stopped helper is resumed before
// it is ended.
class ProbeWindowProcess {
public:
    explicit ProbeWindowProcess(const QString &program, const QStringList &arguments = {});
    ~ProbeWindowProcess();
    ProbeWindowProcess(const ProbeWindowProcess &) = delete;
    ProbeWindowProcess &operator=(const ProbeWindowProcess &) = delete;

    // Whether the window came up active with its text field focused.
    bool isReady() const { return m_ready; }
    qint32 pid() const { return qint32(m_process.processId()); }

    // Sends one command line and waits for its "ok".
    bool command(const QString &line);

    // Stops and resumes the helper (SIGSTOP, SIGCONT): a target that never answers.
    void suspend();
    void resume();

private:
    bool waitForLine(const QByteArray &expected);

    QProcess m_process;
    bool m_ready = false;
    bool m_suspended = false;
};
