// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>

// The build tree's quorvantis-app as a user starts it, on the test's X display, with data, settings,
// cache and runtime folders of its own (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME,
// XDG_RUNTIME_DIR in a temporary folder removed afterwards; the sound server stays the test
// desktop's), so that applications of parallel tests never take each other for a first instance. Every wait ends by a deadline; the application is killed on every way
// out, the test process's death included.
class ApplicationProcess {
public:
    // Starts `program` with `arguments`; `environment` changes the desktop application's
    // environment (a variable set to an empty text is removed).
    ApplicationProcess(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment = {});
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess &) = delete;
    ApplicationProcess &operator=(const ApplicationProcess &) = delete;

    // The application's state folder ($XDG_DATA_HOME/Quorvantis) and a path inside it.
    QString stateFile(const QString &relative = {}) const;

    // The X id of a window of the process titled `title`, once one is mapped; none after `timeout`.
    std::optional<QString> waitForWindow(const QString &title,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(15));

    // Waits for the process to end by itself; its exit status, none when it still runs at `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // The runtime folder.
    QString runtimeDirectory() const;
    // This launch's data, settings, cache and runtime folders, for a later launch on the same state
    // folder, which should find this one.
    QProcessEnvironment folders() const;

    // Sends SIGTERM and waits for the end; true when the process quit in time with status 0, as an
    // idle application does.
    bool terminate(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    QByteArray standardError() { return m_process.readAllStandardError(); }
    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_folders;
    QProcess m_process;
};
