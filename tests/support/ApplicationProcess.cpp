// SPDX-License-Identifier: GPL-3.0-or-later
#include "ApplicationProcess.h"

#include "DesktopApplicationEnvironment.h"
#include "X11Tool.h"

#include <QDir>
#include <QFile>

#include <csignal>

#include <sys/prctl.h>

// Launches a program in a sandbox of temporary XDG folders and then watches, queries and ends it
// through one QProcess. The environment is built in layers: the desktop application's, then the
// private folders, then the caller's entries, which win. The result is stored in the process,
// where folders() reads it back for a later launch. The waiting methods block the calling thread
// for a bounded time and report a time-out through their result.
ApplicationProcess::ApplicationProcess(const QString &program, const QStringList &arguments,
                                       const QProcessEnvironment &environment)
{
    QProcessEnvironment effective = desktopApplicationEnvironment();
    for (const char *folder : { "data", "config", "cache", "run" })
        QDir(m_folders.path()).mkpath(QString::fromLatin1(folder));
    // The XDG rules want the runtime folder to be open to its owner alone (mode 0700).
    QFile::setPermissions(runtimeDirectory(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The sound server is found through the runtime folder unless named.
    const QString desktopRuntime = effective.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // Has to come before XDG_RUNTIME_DIR is replaced below: a desktop value of /run/user/1000
    // gives unix:/run/user/1000/pulse/native.
    if (!desktopRuntime.isEmpty() && !effective.contains(QStringLiteral("PULSE_SERVER")))
        effective.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + QDir(desktopRuntime).filePath(QStringLiteral("pulse/native")));
    effective.insert(QStringLiteral("XDG_DATA_HOME"), m_folders.filePath(QStringLiteral("data")));
    effective.insert(QStringLiteral("XDG_CONFIG_HOME"), m_folders.filePath(QStringLiteral("config")));
    effective.insert(QStringLiteral("XDG_CACHE_HOME"), m_folders.filePath(QStringLiteral("cache")));
    effective.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDirectory());
    for (const QString &name : environment.keys()) {
        if (environment.value(name).isEmpty())
            effective.remove(name);
        else
            effective.insert(name, environment.value(name));
    }
    m_process.setProcessEnvironment(effective);
    // Dies with the test process, even when a time-out kills that.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The environment and the modifier must be set by now, since the modifier runs in the child
    // between fork and exec. Linux ties the death signal to the thread that forks, so that thread
    // has to outlive the application.
    m_process.start(program, arguments);
    m_process.waitForStarted();
}

ApplicationProcess::~ApplicationProcess()
{
    // Ends the process before the members go, so that it no longer writes to the temporary folder
    // while that is being removed.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString ApplicationProcess::stateFile(const QString &relative) const
{
    const QString state = m_folders.filePath(QStringLiteral("data/Quorvantis"));
    return relative.isEmpty() ? state : QDir(state).filePath(relative);
}

std::optional<QString> ApplicationProcess::waitForWindow(const QString &title, std::chrono::milliseconds timeout)
{
    // xdotool waits for the window itself. Qt's unmapped group leader carries the title too. Both
    // the process and the title must match (xdotool's default takes either, which finds another
    // application's window of that title).
    const QStringList windows = x11WindowSearch({ QStringLiteral("--sync"), QStringLiteral("--all"),
                                                  QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                                  QString::number(m_process.processId()), QStringLiteral("--name"),
                                                  QStringLiteral("^%1$").arg(title) },
                                                timeout);
    return windows.isEmpty() ? std::nullopt : std::optional(windows.first());
}

std::optional<int> ApplicationProcess::waitForExit(std::chrono::milliseconds timeout)
{
    // The state is checked first because waitForFinished() also returns false for a process that
    // has already ended, which would look like a time-out.
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(int(timeout.count())))
        return std::nullopt;
    return m_process.exitCode();
}

QString ApplicationProcess::runtimeDirectory() const
{
    return m_folders.filePath(QStringLiteral("run"));
}

QProcessEnvironment ApplicationProcess::folders() const
{
    QProcessEnvironment folders;
    // Taken from the process's environment and not from m_folders, so a launch that was given
    // another's folders passes those on.
    for (const QString &name : { QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                 QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("XDG_RUNTIME_DIR") })
        folders.insert(name, m_process.processEnvironment().value(name));
    return folders;
}

bool ApplicationProcess::terminate(std::chrono::milliseconds timeout)
{
    // A process that ended earlier counts as a failure, even with status 0.
    if (m_process.state() == QProcess::NotRunning)
        return false;
    m_process.terminate();
    // Dying from SIGTERM itself is a CrashExit and gives false. After a time-out the process is
    // left running, for the destructor to kill.
    return m_process.waitForFinished(int(timeout.count())) && m_process.exitStatus() == QProcess::NormalExit
        && m_process.exitCode() == 0;
}
