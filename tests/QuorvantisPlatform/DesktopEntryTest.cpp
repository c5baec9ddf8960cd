// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/DesktopEntry.h>
#include <QuorvantisPlatform/linux/DesktopEntryApplications.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DesktopEntryFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace DesktopEntryTest {

// Checks the reading of single desktop entry files, the mapping between file paths and entry ids,
// and the application lookup that combines the two. The tests write real files into temporary
// folders, since file type, size, links and folder order all decide the outcome. Where two folders
// are given, the user's comes first and wins over the system's.
TEST(DesktopEntry, TakesTheNameOfTheMostSpecificFormOfTheLocale)
{
    TemporaryHome folder;
    const QString path = folder.filePath("editor.desktop");
    // The localized names stand on both sides of the plain one, and pt_BR before pt, so neither
    // the first nor the last line read can simply win.
    writeDesktopEntry(path, "[Desktop Entry]\nType=Application\nName[de]=Editor (de)\nName=Editor\n"
                     "Name[pt_BR]=Editor (pt_BR)\nName[pt]=Editor (pt)\nIcon=editor\nStartupWMClass=EditorWindow\n"
                     "[Desktop Action New]\nName[fr]=Nouveau\n");
    // An encoding suffix is ignored, so pt_BR.UTF-8 takes Name[pt_BR]. pt_PT has no form of its
    // own and falls back to pt, and sr_RS@latin falls back to the plain name. fr_FR does too,
    // because Name[fr] stands only in the action group.
    const struct {
        const char *locale;
        const char *name;
    } cases[] = {
        {"de_DE", "Editor (de)"},
        {"pt_BR.UTF-8", "Editor (pt_BR)"},
        {"pt_PT", "Editor (pt)"},
        {"sr_RS@latin", "Editor"},
        {"fr_FR", "Editor"},
        {"C", "Editor"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.locale);
        const std::optional<DesktopEntry> entry = DesktopEntry::read(path, QString::fromLatin1(row.locale));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, QString::fromUtf8(row.name));
        EXPECT_EQ(entry->type, QStringLiteral("Application"));
        EXPECT_EQ(entry->icon, QStringLiteral("editor"));
        EXPECT_EQ(entry->startupWMClass, QStringLiteral("EditorWindow"));
        EXPECT_FALSE(entry->hidden);
    }
}

TEST(DesktopEntry, ReadsOnlyARegularFileWithAMainGroup)
{
    TemporaryHome folder;
    writeDesktopEntry(folder.filePath("plain.txt"), "Name=Not an entry\n");
    // The padding is as long as the limit itself, so the header and name push the file over it. It
    // would otherwise be a valid entry with a trailing comment, which leaves size as the only
    // reason to refuse it.
    writeDesktopEntry(folder.filePath("large.desktop"),
               "[Desktop Entry]\nName=Large\n" + QByteArray(DesktopEntry::sizeLimit, '#'));
    writeDesktopEntry(folder.filePath("target.desktop"), "[Desktop Entry]\nName=Target\n");
    ASSERT_TRUE(QFile::link(folder.filePath("target.desktop"), folder.filePath("link.desktop")));
    // A plain blocking open of a pipe without a writer would wait forever, so the read below must
    // return without a value rather than hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.filePath("pipe.desktop")).constData(), 0600), 0);
    QDir().mkpath(folder.filePath("folder.desktop"));

    EXPECT_FALSE(DesktopEntry::read(folder.filePath("plain.txt"), QStringLiteral("C")));
    EXPECT_FALSE(DesktopEntry::read(folder.filePath("large.desktop"), QStringLiteral("C")));
    EXPECT_FALSE(DesktopEntry::read(folder.filePath("pipe.desktop"), QStringLiteral("C")));
    EXPECT_FALSE(DesktopEntry::read(folder.filePath("folder.desktop"), QStringLiteral("C")));
    EXPECT_FALSE(DesktopEntry::read(folder.filePath("missing.desktop"), QStringLiteral("C")));
    // A symbolic link is followed, and what counts is that its target is a regular file.
    const std::optional<DesktopEntry> linked = DesktopEntry::read(folder.filePath("link.desktop"), QStringLiteral("C"));
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name, QStringLiteral("Target"));
}

TEST(DesktopEntry, IdsArePathsBelowAnApplicationsFolderElseFileNames)
{
    TemporaryHome user;
    TemporaryHome system;
    writeDesktopEntry(system.filePath("vendor/tools/org.example.Tool.desktop"), "[Desktop Entry]\nType=Application\nName=Tool\n");
    writeDesktopEntry(system.filePath("vendor-other.desktop"), "[Desktop Entry]\nType=Application\nName=Other\n");
    writeDesktopEntry(user.filePath("vendor-other.desktop"), "[Desktop Entry]\nType=Application\nName=Mine\n");
    const QStringList folders { user.path(), system.path() };

    // Below a listed folder, the id is the relative path with dashes for slashes and without the
    // .desktop suffix.
    EXPECT_EQ(DesktopEntry::id(system.filePath("vendor/tools/org.example.Tool.desktop"), folders),
              QStringLiteral("vendor-tools-org.example.Tool"));
    // Outside the listed folders no relative path exists, so only the file name counts.
    EXPECT_EQ(DesktopEntry::id(QStringLiteral("/elsewhere/apps/org.example.Loose.desktop"), folders),
              QStringLiteral("org.example.Loose"));
    // The way back is ambiguous, as a dash may stand for a slash or for itself: here the first two
    // are folders, while in vendor-other the dash belongs to the file name.
    EXPECT_EQ(DesktopEntry::find(QStringLiteral("vendor-tools-org.example.Tool"), folders),
              system.filePath("vendor/tools/org.example.Tool.desktop"));
    EXPECT_EQ(DesktopEntry::find(QStringLiteral("vendor-other"), folders), user.filePath("vendor-other.desktop"));
    EXPECT_FALSE(DesktopEntry::find(QStringLiteral("vendor-missing"), folders));
    // An id containing a step to the parent folder finds nothing.
    EXPECT_FALSE(DesktopEntry::find(QStringLiteral("../vendor-other"), folders));
}

TEST(DesktopEntryApplications, NameAndIdOnlyForApplications)
{
    TemporaryHome user;
    TemporaryHome system;
    writeDesktopEntry(user.filePath("org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Editor\n");
    writeDesktopEntry(user.filePath("org.example.Link.desktop"), "[Desktop Entry]\nType=Link\nName=Link\n");
    // The hidden entry in the user's folder has to suppress the complete one of the same id in the
    // system folder.
    writeDesktopEntry(user.filePath("org.example.Gone.desktop"), "[Desktop Entry]\nType=Application\nHidden=true\n");
    writeDesktopEntry(system.filePath("org.example.Gone.desktop"), "[Desktop Entry]\nType=Application\nName=Gone\n");
    // The content is a valid application entry, so only the file's suffix can rule it out.
    writeDesktopEntry(user.filePath("org.example.Text.txt"), "[Desktop Entry]\nType=Application\nName=Text\n");
    // The same object serves all the checks, including those after the files change, so a name it
    // remembered would show up as a stale answer.
    DesktopEntryApplications applications({ user.path(), system.path() });

    EXPECT_EQ(applications.name(QStringLiteral("org.example.Editor")), QStringLiteral("Editor"));
    EXPECT_FALSE(applications.name(QStringLiteral("org.example.Link")));
    EXPECT_FALSE(applications.name(QStringLiteral("org.example.Gone")));
    EXPECT_FALSE(applications.name(QStringLiteral("org.example.Missing")));

    // Goes from a file path to an id under the same conditions as the name lookup: a link entry or
    // a hidden one gives no id, even though its file exists.
    EXPECT_EQ(applications.applicationId(user.filePath("org.example.Editor.desktop")), QStringLiteral("org.example.Editor"));
    EXPECT_FALSE(applications.applicationId(user.filePath("org.example.Link.desktop")));
    EXPECT_FALSE(applications.applicationId(user.filePath("org.example.Gone.desktop")));
    EXPECT_FALSE(applications.applicationId(user.filePath("org.example.Text.txt")));

    // A name is read afresh: an entry changed or removed meanwhile shows at once.
    writeDesktopEntry(user.filePath("org.example.Editor.desktop"), "[Desktop Entry]\nType=Application\nName=Renamed\n");
    EXPECT_EQ(applications.name(QStringLiteral("org.example.Editor")), QStringLiteral("Renamed"));
    QFile::remove(user.filePath("org.example.Editor.desktop"));
    // No other folder has an entry of this id to fall back to.
    EXPECT_FALSE(applications.name(QStringLiteral("org.example.Editor")));
}

} // namespace DesktopEntryTest
