// SPDX-License-Identifier: GPL-3.0-or-later
#include "XdgAutostartEntry.h"

#include <QuorvantisFoundation/FileError.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <unistd.h>

namespace {
// The largest entry read back; ours is a few hundred bytes.
constexpr qint64 maximumEntryBytes = 64 * 1024;

// An Exec argument: quoted, with the characters the desktop entry format reserves escaped, and
// then escaped once more as a string value.
QString execArgument(const QString &argument)
{
    QString quoted;
    for (const QChar character : argument) {
        if (character == u'"' || character == u'`' || character == u'$' || character == u'\\')
            quoted += u'\\';
        quoted += character;
    }
    quoted.replace(u'%', QStringLiteral("%%"));
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

// A string value on one line.
QString singleLine(QString value)
{
    return value.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\r"));
}
}

XdgAutostartEntry::XdgAutostartEntry(QString folder, QString applicationId, QString name, QString executable)
    : m_folder(std::move(folder))
    , m_applicationId(std::move(applicationId))
    , m_name(std::move(name))
    , m_executable(std::move(executable))
{
}

QString XdgAutostartEntry::userFolder()
{
    const QString configuration = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(configuration).filePath(QStringLiteral("autostart"));
}

QString XdgAutostartEntry::filePath() const
{
    return QDir(m_folder).filePath(m_applicationId + QStringLiteral(".desktop"));
}

bool XdgAutostartEntry::isEnabled() const
{
    QByteArray text;
    try {
        text = readCapped(filePath(), maximumEntryBytes);
    } catch (const FileError &) {
        return false;
    }
    for (const QByteArray &line : text.split('\n')) {
        if (line.trimmed() == "Hidden=true")
            return false;
    }
    return true;
}

void XdgAutostartEntry::setEnabled(bool enabled) const
{
    const QString path = filePath();
    if (!enabled) {
        if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
            throw FileError::fromErrno(QStringLiteral("remove"), path, errno);
        return;
    }
    if (!QDir().mkpath(m_folder))
        throw FileError::fromErrno(QStringLiteral("create"), m_folder, errno);
    writeAtomically(path, contents());
}

QByteArray XdgAutostartEntry::contents() const
{
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + singleLine(m_name)
        + QStringLiteral("\nExec=") + execArgument(m_executable) + QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
    return text.toUtf8();
}
