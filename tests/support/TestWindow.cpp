// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestWindow.h"

#include <tests/support/EventLoop.h>

// Starts the helper program and reads the window's id from the first line it prints. If the helper
// exits first or prints something else, m_window stays 0 and isReady() is false.
TestWindow::TestWindow(const QStringList &arguments)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QUORVANTIS_TEST_WINDOW), arguments);
    if (!runUntil([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }))
        return;
    const QByteArray line = m_process.readLine().trimmed();
    // The id follows the 7 characters of "window ", so "window 4194307" gives 4194307.
    if (line.startsWith("window "))
        m_window = line.mid(7).toULong();
}

TestWindow::~TestWindow()
{
    kill();
}

void TestWindow::activate() const
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QString::number(m_window)});
    xdotool.waitForFinished(5000);
}

void TestWindow::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}
