// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <tests/support/EventLoop.h>

#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

// The second desktop client of the integration tests (tests/doubles/test-peer, whose path the test
// program defines as QUORVANTIS_TEST_PEER), killed when the test ends. Waiting for its lines runs
// the event loop, so that our own clipboard can answer it meanwhile.
class TestPeer {
public:
    explicit TestPeer(const QStringList &arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUORVANTIS_TEST_PEER), arguments);
    }
    ~TestPeer() { stop(); }
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    // Waits for "ready", running the event loop when `runEventLoop`, else blocking it.
    [[nodiscard]] bool waitUntilReady(bool runEventLoop = true)
    {
        if (runEventLoop)
            return runUntil([this] { return lines().contains(QStringLiteral("ready")); });
        while (!m_buffer.contains("ready\n")) {
            if (!m_process.waitForReadyRead(5000))
                return false;
            m_buffer += m_process.readAllStandardOutput();
        }
        return true;
    }

    // Every line printed so far.
    QStringList lines()
    {
        m_buffer += m_process.readAllStandardOutput();
        QStringList all = QString::fromUtf8(m_buffer).split(QLatin1Char('\n'));
        all.removeLast(); // the unfinished line
        return all;
    }

    // The lines after "ready", once there are at least `count` of them (or the wait is over).
    QStringList linesAfterReady(qsizetype count)
    {
        const auto after = [this] {
            const QStringList all = lines();
            return all.mid(all.indexOf(QStringLiteral("ready")) + 1);
        };
        runUntil([&] { return after().size() >= count; });
        return after();
    }

    // Sends one line to the peer's standard input.
    void writeLine(const QByteArray &line) { m_process.write(line + '\n'); }

    qint64 pid() const { return m_process.processId(); }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }

    void stop()
    {
        if (!isRunning())
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_buffer;
};
