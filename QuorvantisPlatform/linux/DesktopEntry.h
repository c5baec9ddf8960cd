// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The keys we read of one desktop entry file's main group ("[Desktop Entry]"), values as written
// with the surrounding white space trimmed.
struct DesktopEntry {
    // "Application", "Link", "Directory", … ; empty when the entry has no Type=.
    QString type;
    // Name[<locale>] for the most specific form of the locale that the entry has (lang_COUNTRY,
    // then lang), else Name=.
    QString name;
    // An icon-theme name or an absolute file path.
    QString icon;
    QString startupWMClass;
    // The command line as written, string escapes and all.
    QString exec;
    bool hidden = false;
    // False when an autostart entry is switched off (X-GNOME-Autostart-enabled=false).
    bool autostartEnabled = true;

    // Desktop entries are a few kilobytes; anything far larger is not one.
    static constexpr qint64 sizeLimit = 256 * 1024;

    // The entry in the file `path` (links followed) in the locale `localeName` ("de_DE"); none when
    // it is not a regular file of at most `sizeLimit` bytes with a "[Desktop Entry]" group.
    static std::optional<DesktopEntry> read(const QString &path, const QString &localeName);
    // As above, in the locale of the process's messages.
    static std::optional<DesktopEntry> read(const QString &path);
    // The entry in a file's `content`; none without a "[Desktop Entry]" group.
    static std::optional<DesktopEntry> parse(const QByteArray &content, const QString &localeName);

    // The desktop-file id of the file at `path`: below one of `applicationFolders` its path there
    // with '/' as '-' and without ".desktop"; outside all of them its file name without ".desktop".
    static QString id(const QString &path, const QStringList &applicationFolders);
    // The file of the entry `id` in the first of `applicationFolders` that holds one, a '-' of the
    // id also standing for a subfolder; none when no folder has it.
    static std::optional<QString> find(const QString &id, const QStringList &applicationFolders);
};
