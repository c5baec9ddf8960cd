// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewHostProcess.h"

#include "DesktopApplicationEnvironment.h"
#include "EventLoop.h"

#include <QuorvantisPlatform/linux/AccessibilityBusStatus.h>

#include <QJsonDocument>

#include <csignal>

#include <sys/prctl.h>

// Drives the view host over its standard streams: each command is one line in, each reply one line
// out. The constructor starts the host and waits for its "ready" line; later commands go through
// answer() and readLine(). A reply that misses m_deadline gets the host killed, after which each
// command fails at once without waiting.
ViewHostProcess::ViewHostProcess(const QString &program, ViewHostOptions options)
    : m_deadline(options.deadline)
{
    if (options.switchesAccessibilityOn)
        AccessibilityBusStatus::shared().enable();
    m_process.setProcessEnvironment(desktopApplicationEnvironment());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Dies with the test process, even when a time-out kills that.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    QStringList arguments { QStringLiteral("--view"), options.view, QStringLiteral("--scenario"), options.scenario,
                            QStringLiteral("--size"),
                            QStringLiteral("%1x%2").arg(options.size.width()).arg(options.size.height()) };
    if (options.dark)
        arguments.append(QStringLiteral("--dark"));
    m_process.start(program, arguments);
    m_ready = m_process.waitForStarted() && readLine() == "ready";
}

ViewHostProcess::~ViewHostProcess()
{
    if (!isRunning())
        return;
    // A host stopped by suspend() could not read "quit", so it is continued first.
    resume();
    m_process.write("quit\n");
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(2000))
        kill();
}

std::optional<QJsonObject> ViewHostProcess::state()
{
    const std::optional<QByteArray> line = answer("state");
    if (!line)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(*line);
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

bool ViewHostProcess::waitForPreference(const QString &key, const QJsonValue &value, std::chrono::milliseconds timeout)
{
    return runUntil([&] {
        // Every check is a full "state" exchange, which waits up to m_deadline, not `timeout`, for
        // its reply.
        const std::optional<QJsonObject> published = state();
        return published && published->value(QStringLiteral("preferences")).toObject().value(key) == value;
    }, timeout);
}

int ViewHostProcess::driverCalls(const QString &member)
{
    const std::optional<QJsonObject> published = state();
    // A member missing from "calls" reads as 0, so -1 stays distinct: no reply, or one that is not
    // a JSON object.
    return published ? published->value(QStringLiteral("calls")).toObject().value(member).toInt() : -1;
}

bool ViewHostProcess::showScenario(const QString &state)
{
    return answer("scenario " + state.toUtf8()) == "ok";
}

bool ViewHostProcess::setErrorMessage(const QString &message)
{
    return answer("error " + message.toUtf8()) == "ok";
}

bool ViewHostProcess::redraw()
{
    return answer("redraw") == "ok";
}

bool ViewHostProcess::release()
{
    return answer("release") == "ok";
}

void ViewHostProcess::suspend()
{
    if (isRunning())
        ::kill(pid_t(m_process.processId()), SIGSTOP);
}

void ViewHostProcess::resume()
{
    if (isRunning())
        ::kill(pid_t(m_process.processId()), SIGCONT);
}

std::optional<QByteArray> ViewHostProcess::answer(const QByteArray &command)
{
    if (!isRunning())
        return std::nullopt;
    m_process.write(command + '\n');
    return readLine();
}

std::optional<QByteArray> ViewHostProcess::readLine()
{
    const bool answered = runUntil([&] { return m_process.canReadLine() || !isRunning(); }, m_deadline);
    // The wait also ends when the host exits, so the line is checked again; a last line written
    // before the exit is still returned. A silent host is killed because its late reply would
    // otherwise be taken for the answer to the next command.
    if (!answered || !m_process.canReadLine()) {
        kill();
        return std::nullopt;
    }
    return m_process.readLine().trimmed();
}

void ViewHostProcess::kill()
{
    if (!isRunning())
        return;
    // SIGKILL also ends a host that suspend() has stopped.
    m_process.kill();
    m_process.waitForFinished(2000);
}
