// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QStringList>

// A window of another client process, started from the helper program with the identity the
// test asks for, and ended when the test is done with it.
class TestWindow {
public:
    explicit TestWindow(const QStringList &arguments);
    ~TestWindow();
    TestWindow(const TestWindow &) = delete;
    TestWindow &operator=(const TestWindow &) = delete;

    bool isReady() const { return m_window != 0; }
    qint32 pid() const { return qint32(m_process.processId()); }
    unsigned long window() const { return m_window; }

    // Asks the window manager to bring the window to the front, as a user's click would.
    void activate() const;
    void kill();

private:
    QProcess m_process;
    unsigned long m_window = 0;
};
