// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The desktop's login item for one application: "<application id>.desktop" in an autostart folder.
class XdgAutostartEntry {
public:
    XdgAutostartEntry(QString folder, QString applicationId, QString name, QString executable);

    // The "autostart" folder of the user's configuration folder (XDG_CONFIG_HOME, else ~/.config).
    static QString userFolder();

    QString filePath() const;
    // The entry exists and is not hidden.
    bool isEnabled() const;
    // Writes the entry whole (atomically) or removes it; throws FileError when it cannot.
    void setEnabled(bool enabled) const;

    // The entry's text: a desktop entry that starts `executable` without arguments.
    QByteArray contents() const;

private:
    QString m_folder;
    QString m_applicationId;
    QString m_name;
    QString m_executable;
};
