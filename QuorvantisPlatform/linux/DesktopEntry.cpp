// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopEntry.h"

#include <QuorvantisFoundation/SecureFiles.h>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {
// Reads desktop entry files and converts between their paths and desktop-file ids. read() resolves
// links, loads the capped content and passes it to parse(), which walks the lines once and keeps
// the known keys of the main group. id() flattens a path into an id; find() goes back, and has to
// search because a '-' may be a literal dash or a folder boundary. The functions are static and
// share no state.
const QLatin1String kSuffix(".desktop");

// The entry's "Name[…]" keys tried before "Name", most specific first.
QStringList localizedNameKeys(const QString &localeName)
{
    QStringList keys;
    // A locale name may carry an encoding ("de_DE.UTF-8") or a modifier ("sr_RS@latin").
    const QString name = localeName.section(u'.', 0, 0).section(u'@', 0, 0);
    // With no keys returned, parse() accepts only the plain "Name".
    if (name.isEmpty() || name == QLatin1String("C"))
        return keys;
    // "de_DE.UTF-8" gives "Name[de_DE]" and then "Name[de]"; a bare "de" gives one key.
    keys.append(QStringLiteral("Name[%1]").arg(name));
    const QString language = name.section(u'_', 0, 0);
    if (language != name)
        keys.append(QStringLiteral("Name[%1]").arg(language));
    return keys;
}

// The file of `id` below `folder`, where each '-' of the id may also be a subfolder.
std::optional<QString> findBelow(const QDir &folder, const QString &id)
{
    const QString file = folder.filePath(id + kSuffix);
    if (QFileInfo(file).isFile())
        return file;
    // For "a-b-c" this tries "b-c" below a/, then "c" below a-b/; the recursion splits the rest
    // further. A leading dash ends the loop, as it would name an empty subfolder.
    for (qsizetype dash = id.indexOf(u'-'); dash > 0; dash = id.indexOf(u'-', dash + 1)) {
        const QString subfolder = folder.filePath(id.left(dash));
        if (QFileInfo(subfolder).isDir()) {
            if (std::optional<QString> found = findBelow(QDir(subfolder), id.mid(dash + 1)))
                return found;
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    return read(path, QLocale().name());
}

std::optional<DesktopEntry> DesktopEntry::read(const QString &path, const QString &localeName)
{
    // Entries are often links into a package's own folder; what they lead to is read, never a
    // FIFO or a device.
    const QString target = QFileInfo(path).canonicalFilePath();
    // The canonical path is empty for a missing file or a dangling link.
    if (target.isEmpty())
        return std::nullopt;
    QByteArray content;
    try {
        content = readCapped(target, sizeLimit);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return parse(content, localeName);
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray &content, const QString &localeName)
{
    const QStringList nameKeys = localizedNameKeys(localeName);
    // With two localized keys the rank starts at 3; "Name" sets 2, "Name[de]" 1 and "Name[de_DE]"
    // 0. Only a lower rank replaces the name, so the order of lines does not matter and the first
    // of duplicate keys wins.
    qsizetype nameRank = nameKeys.size() + 1; // lower is more specific
    bool sawMainGroup = false;
    bool inMainGroup = false;
    DesktopEntry entry;
    for (const QByteArray &rawLine : content.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header, such as "[Desktop Action new]", ends the main group, so that
            // group's own Name and Exec do not overwrite the entry's.
            inMainGroup = line == QLatin1String("[Desktop Entry]");
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup)
            continue;
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == QLatin1String("Type")) {
            entry.type = value;
        } else if (key == QLatin1String("Icon")) {
            entry.icon = value;
        } else if (key == QLatin1String("StartupWMClass")) {
            entry.startupWMClass = value;
        } else if (key == QLatin1String("Exec")) {
            entry.exec = value;
        } else if (key == QLatin1String("Hidden")) {
            entry.hidden = value == QLatin1String("true");
        } else if (key == QLatin1String("X-GNOME-Autostart-enabled")) {
            entry.autostartEnabled = value != QLatin1String("false");
        } else if (key == QLatin1String("Name") && nameRank > nameKeys.size()) {
            entry.name = value;
            nameRank = nameKeys.size();
        } else if (const qsizetype rank = nameKeys.indexOf(key); rank >= 0 && rank < nameRank) {
            entry.name = value;
            nameRank = rank;
        }
    }
    if (!sawMainGroup)
        return std::nullopt;
    return entry;
}

QString DesktopEntry::id(const QString &path, const QStringList &applicationFolders)
{
    // Links are not resolved here, so a linked entry gets the id of its place in the folder, not
    // of its target.
    const QString file = QFileInfo(path).absoluteFilePath();
    QString id = QFileInfo(file).fileName();
    for (const QString &folder : applicationFolders) {
        // The closing '/' keeps "/x/applications-old/a.desktop" from counting as below
        // "/x/applications".
        const QString root = QDir(folder).absolutePath() + u'/';
        if (file.startsWith(root)) {
            id = file.mid(root.size());
            break;
        }
    }
    if (id.endsWith(kSuffix))
        id.chop(kSuffix.size());
    return id.replace(u'/', u'-');
}

std::optional<QString> DesktopEntry::find(const QString &id, const QStringList &applicationFolders)
{
    // id() turns each '/' into '-', so an id with a slash is no id but a path.
    if (id.isEmpty() || id.contains(u'/'))
        return std::nullopt;
    for (const QString &folder : applicationFolders) {
        if (std::optional<QString> found = findBelow(QDir(folder), id))
            return found;
    }
    return std::nullopt;
}
