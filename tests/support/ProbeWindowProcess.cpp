// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeWindowProcess.h"

#include "DesktopApplicationEnvironment.h"
#include "EventLoop.h"

#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>

#include <csignal>

ProbeWindowProcess::ProbeWindowProcess(const QString &program, const QStringList &arguments)
{
    // Qt shows its widgets on the accessibility bus when the desktop's accessibility is on as it
    // starts, as for any application on a desktop where it was switched on.
    AccessibilityBusStatus::shared().enable();
    m_process.setProcessEnvironment(desktopApplicationEnvironment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, arguments);
    m_ready = m_process.waitForStarted() && waitForLine("ready");
}

ProbeWindowProcess::~ProbeWindowProcess()
{
    resume();
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

bool ProbeWindowProcess::command(const QString &line)
{
    m_process.write(line.toLatin1() + '\n');
    return waitForLine("ok");
}

void ProbeWindowProcess::suspend()
{
    ::kill(pid_t(m_process.processId()), SIGSTOP);
    m_suspended = true;
}

void ProbeWindowProcess::resume()
{
    if (m_suspended)
        ::kill(pid_t(m_process.processId()), SIGCONT);
    m_suspended = false;
}

bool ProbeWindowProcess::waitForLine(const QByteArray &expected)
{
    // The event loop keeps running meanwhile, so that accessibility events reach the test.
    return runUntil([&] {
        while (m_process.canReadLine()) {
            if (m_process.readLine().trimmed() == expected)
                return true;
        }
        return m_process.state() == QProcess::NotRunning;
    }, std::chrono::seconds(10)) && m_process.state() == QProcess::Running;
}
