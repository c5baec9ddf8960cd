// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QSize>
#include <QString>

#include <chrono>
#include <optional>

// How the view host (tests/doubles/view-host) is started.
struct ViewHostOptions {
    QString view = QStringLiteral("sample");
    QString scenario = QStringLiteral("ready");
    QSize size { 640, 400 };
    bool dark = false;
    // Switch the desktop's accessibility on before the host starts, as a screen reader's desktop
    // has it; off: the switch is left as it is.
    bool switchesAccessibilityOn = true;
    // The longest wait for "ready" and for each answer; a host that misses it is killed.
    std::chrono::milliseconds deadline = std::chrono::seconds(10);
};

// The view host running as a child process on the test's X display (QT_QPA_PLATFORM=xcb, without
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON, so that it exposes its widgets only as any Qt application does).
// It is killed on every way out: when it misses a deadline, when this object goes, and when the
// test process itself dies. The event loop runs while it waits, so accessibility events and the
// test's own windows go on meanwhile.
class ViewHostProcess {
public:
    ViewHostProcess(const QString &program, ViewHostOptions options = {});
    ~ViewHostProcess();
    ViewHostProcess(const ViewHostProcess &) = delete;
    ViewHostProcess &operator=(const ViewHostProcess &) = delete;

    // Whether the window came up shown and active by the deadline.
    bool isReady() const { return m_ready; }
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint32 pid() const { return qint32(m_process.processId()); }

    // The scenario's published values ("state"); none when the host did not answer in time.
    std::optional<QJsonObject> state();
    // Whether the session's stored preference `key` reads `value` by `timeout`.
    bool waitForPreference(const QString &key, const QJsonValue &value, std::chrono::milliseconds timeout);
    // How often the scenario's driver was called for `member` ("start", "pause", …); -1 when the
    // host did not answer.
    int driverCalls(const QString &member);
    // Rebuilds the view over the scenario `state`; false on an error or no answer in time.
    bool showScenario(const QString &state);
    // Sets the scenario session's error message, as a failing operation would.
    bool setErrorMessage(const QString &message);
    // Has the session announce a change that changes no value, and the view repaint.
    bool redraw();
    // Lets the scenario's held model download go on.
    bool release();

    // Stops and resumes the host (SIGSTOP, SIGCONT): a host that hangs.
    void suspend();
    void resume();

private:
    // The next line the host writes, within the deadline; none (and the host killed) after it.
    std::optional<QByteArray> answer(const QByteArray &command);
    std::optional<QByteArray> readLine();
    void kill();

    QProcess m_process;
    std::chrono::milliseconds m_deadline;
    bool m_ready = false;
};
