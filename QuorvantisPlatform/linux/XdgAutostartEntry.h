// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The desktop's login item for one application: "<application id>.desktop" in the "autostart"
// folder of the user's configuration folder. Blocking file work: call it off the main thread where
// it writes.
class XdgAutostartEntry {
public:
    enum class State {
        // No entry of ours, or one that is hidden or switched off.
        disabled,
        // Ours, on, and its program is there.
        enabled,
        // On, but its program is gone (a copy that was moved or removed).
        notFound,
        // No configuration folder can be told, its "autostart" is not a folder, or this copy's
        // executable is unknown.
        unavailable,
    };

    // `configHome` is the user's configuration folder (empty: unknown); `systemConfigFolders` are the
    // desktop's own, whose entries ours may hide; `executable` is the program the entry starts
    // (empty: unknown).
    XdgAutostartEntry(QString configHome, QStringList systemConfigFolders, QString applicationId, QString name,
        QString executable);

    // XDG_CONFIG_HOME when it is an absolute path, else ~/.config; empty without a home folder.
    static QString userConfigHome();
    // XDG_CONFIG_DIRS's absolute paths, else /etc/xdg.
    static QStringList systemConfigFolders();
    // The file this copy runs from: the AppImage file when APPIMAGE is set, else the real path of
    // the running executable; empty when neither can be told.
    static QString thisExecutable();

    QString folder() const;
    QString filePath() const;

    // Read without following a link at the entry's path: a link there is not our entry.
    State state() const;
    // Writes the whole entry atomically (0600); a missing autostart folder is made private, an
    // existing one keeps its mode. Throws FileError.
    void enable() const;
    // Removes our entry, or, when the desktop has an entry of the same id, replaces ours with one
    // that hides it. Throws FileError.
    void disable() const;

    // The entry's text: a desktop entry that starts the executable without arguments; `hidden`
    // marks it as removed.
    QByteArray contents(bool hidden = false) const;

    // The program of a desktop entry's Exec value as written: its first argument, unquoted.
    static QString program(const QString &exec);

private:
    bool desktopHasEntry() const;

    QString m_configHome;
    QStringList m_systemConfigFolders;
    QString m_applicationId;
    QString m_name;
    QString m_executable;
};
