// SPDX-License-Identifier: GPL-3.0-or-later
#include "XdgAutostartEntry.h"

#include "DesktopEntry.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// Keeps one application's login item as a desktop entry file and reads its state back from disk at
// each state() call. contents() builds the text with execArgument() and singleLine(), and
// program() takes the Exec value apart again in the reverse order, so the writing and reading
// sides must change together. enable() and disable() write whole entries; disable() removes the
// file only when no system folder has an entry of the same name.
const QString kAutostart = QStringLiteral("autostart");

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped, and
// then escaped once more as a string value.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar character : argument) {
        // Inner layer, for the quoted argument: program() drops these backslashes after
        // unescapedValue() has resolved the outer layer.
        if (character == u'"' || character == u'`' || character == u'$' || character == u'\\')
            quoted += u'\\';
        quoted += character;
    }
    // A single percent sign would start a field code in an Exec value.
    quoted.replace(u'%', QStringLiteral("%%"));
    // Must come after the loop, so that the backslashes added there are doubled too: a$b becomes
    // a\$b above and a\\$b here, and one backslash ends up as four.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

// A string value on one line.
QString singleLine(QString value)
{
    // Backslashes go first; otherwise those of the new \n and \r would be doubled as well. A raw
    // line break in the name would start a new line of the entry.
    return value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
}

// A string value with its escapes resolved.
QString unescapedValue(const QString &value)
{
    QString text;
    for (qsizetype at = 0; at < value.size(); ++at) {
        // A backslash at the very end has nothing to escape and is kept. An unknown escape keeps
        // both its characters, so \$ passes through for program() to resolve.
        if (value[at] != u'\\' || at + 1 == value.size()) {
            text += value[at];
            continue;
        }
        const QChar escaped = value[++at];
        if (escaped == u's')
            text += u' ';
        else if (escaped == u'n')
            text += u'\n';
        else if (escaped == u't')
            text += u'\t';
        else if (escaped == u'r')
            text += u'\r';
        else if (escaped == u'\\')
            text += u'\\';
        else
            text += QLatin1Char('\\') + QString(escaped);
    }
    return text;
}

bool programExists(const QString &program)
{
    if (program.isEmpty())
        return false;
    // A bare name such as foo is looked up on PATH.
    if (!QDir::isAbsolutePath(program))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable();
}
}

XdgAutostartEntry::XdgAutostartEntry(QString configHome, QStringList systemConfigFolders, QString applicationId,
    QString name, QString executable)
    : m_configHome(std::move(configHome))
    , m_systemConfigFolders(std::move(systemConfigFolders))
    , m_applicationId(std::move(applicationId))
    , m_name(std::move(name))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartEntry::userConfigHome()
{
    const QString configured = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    // A relative XDG_CONFIG_HOME counts as unset and leads here too.
    const QString home = qEnvironmentVariable("HOME");
    if (!QDir::isAbsolutePath(home))
        return {};
    return QDir(home).filePath(QStringLiteral(".config"));
}

QStringList XdgAutostartEntry::systemConfigFolders()
{
    QStringList folders;
    // The order of the variable is kept; relative and empty parts drop out, so "/a::b:/c" gives /a
    // and /c.
    for (const QString &folder : qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(folder))
            folders.append(folder);
    }
    if (folders.isEmpty())
        folders.append(QStringLiteral("/etc/xdg"));
    return folders;
}

QString XdgAutostartEntry::thisExecutable()
{
    // Inside an AppImage the running executable lies in a temporary mount, which is gone by the
    // next login; the AppImage file itself stays.
    const QString appImage = qEnvironmentVariable("APPIMAGE");
    if (QDir::isAbsolutePath(appImage))
        return appImage;
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

QString XdgAutostartEntry::folder() const
{
    return QDir(m_configHome).filePath(kAutostart);
}

QString XdgAutostartEntry::filePath() const
{
    return QDir(folder()).filePath(m_applicationId + QStringLiteral(".desktop"));
}

XdgAutostartEntry::State XdgAutostartEntry::state() const
{
    if (m_configHome.isEmpty() || m_executable.isEmpty())
        return State::unavailable;
    struct stat status {};
    // A folder that does not exist yet only means that nothing was enabled. Other errors, such as
    // a denied search, leave the state unknown.
    if (::stat(QFile::encodeName(folder()).constData(), &status) != 0)
        return errno == ENOENT ? State::disabled : State::unavailable;
    if (!S_ISDIR(status.st_mode))
        return State::unavailable;

    QByteArray text;
    try {
        text = readCapped(filePath(), DesktopEntry::sizeLimit);
    } catch (const FileError &) {
        // None, a link, or not a regular file: not an entry of ours.
        return State::disabled;
    }
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(text, QString());
    if (!entry || entry->type != QLatin1String("Application") || entry->hidden || !entry->autostartEnabled)
        return State::disabled;
    // Tests the program named in the file, not m_executable, so an entry written by a copy
    // elsewhere counts as enabled while that program exists.
    return programExists(program(entry->exec)) ? State::enabled : State::notFound;
}

void XdgAutostartEntry::enable() const
{
    ensureDirectoryKeepingMode(folder());
    writeAtomically(filePath(), contents());
}

void XdgAutostartEntry::disable() const
{
    // Removing our file would bring the system's entry of the same name back into effect, so a
    // hidden one is written over it.
    if (desktopHasEntry()) {
        ensureDirectoryKeepingMode(folder());
        writeAtomically(filePath(), contents(true));
        return;
    }
    const QString path = filePath();
    // A file that is already gone is the wanted result, so disabling twice succeeds.
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw FileError::fromErrno(QStringLiteral("remove"), path, errno);
}

bool XdgAutostartEntry::desktopHasEntry() const
{
    for (const QString &systemFolder : m_systemConfigFolders) {
        if (QFileInfo::exists(QDir(systemFolder).filePath(kAutostart + u'/' + m_applicationId + QStringLiteral(".desktop"))))
            return true;
    }
    return false;
}

QByteArray XdgAutostartEntry::contents(bool hidden) const
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + singleLine(m_name)
        + QStringLiteral("\nExec=") + execArgument(m_executable) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    // state() reads an entry with this line as disabled, although the autostart key above still
    // says true.
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    return text.toUtf8();
}

QString XdgAutostartEntry::program(const QString &exec)
{
    // Undoes the string layer first: "a\\$b" becomes "a\$b", and the loop below then yields a$b.
    const QString line = unescapedValue(exec).trimmed();
    QString argument;
    if (!line.startsWith(u'"')) {
        argument = line.section(u' ', 0, 0);
    } else {
        // Ends at the first unescaped quote, or at the end of the line when none closes the
        // argument.
        for (qsizetype at = 1; at < line.size() && line[at] != u'"'; ++at) {
            if (line[at] == u'\\' && at + 1 < line.size())
                ++at;
            argument += line[at];
        }
    }
    return argument.replace(QStringLiteral("%%"), QStringLiteral("%"));
}
