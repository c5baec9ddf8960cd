// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/DesktopEntryIndex.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "DesktopEntryFiles.h"

#include <gtest/gtest.h>

namespace {

// Checks how an ordered list of application folders becomes one lookup, from a window class to an
// entry id and from an id to its name and icon. Each test fills two temporary folders through
// writeDesktopEntry and then builds the index with the user's folder first, so that its entries
// take precedence over those of the same id in the system folder.
TEST(DesktopEntryIndex, EarlierFoldersWinAndHiddenEntriesHideLaterOnes)
{
    TemporaryHome user;
    TemporaryHome system;
    writeDesktopEntry(user.filePath("org.example.Shadowed.desktop"), "[Desktop Entry]\nName=Mine\nStartupWMClass=Shadowed\n");
    writeDesktopEntry(system.filePath("org.example.Shadowed.desktop"), "[Desktop Entry]\nName=System\nStartupWMClass=Other\n");
    // Needs no name or window class: the Hidden key alone makes the id unknown, although the
    // system folder has a complete entry for it.
    writeDesktopEntry(user.filePath("org.example.Removed.desktop"), "[Desktop Entry]\nHidden=true\n");
    writeDesktopEntry(system.filePath("org.example.Removed.desktop"), "[Desktop Entry]\nName=Removed\nStartupWMClass=Removed\n");
    writeDesktopEntry(system.filePath("vendor/tool.desktop"), "[Desktop Entry]\nName=Tool\nStartupWMClass=ToolWindow\n");
    // Two ids claim the same window class within one folder; the lookup below must settle on
    // a-claim.
    writeDesktopEntry(system.filePath("a-claim.desktop"), "[Desktop Entry]\nName=A\nStartupWMClass=Shared\n");
    writeDesktopEntry(system.filePath("b-claim.desktop"), "[Desktop Entry]\nName=B\nStartupWMClass=Shared\n");
    writeDesktopEntry(system.filePath("actions.desktop"),
               "[Desktop Entry]\nName=Main\n[Desktop Action New]\nName=New\nStartupWMClass=ActionOnly\n");

    const DesktopEntryIndex index({user.path(), system.path()});

    EXPECT_EQ(index.idForWindowClass("Shadowed"), QStringLiteral("org.example.Shadowed"));
    EXPECT_EQ(index.name("org.example.Shadowed"), QStringLiteral("Mine"));
    // The system's entry is shadowed as a whole, so its window class must not lead to the id
    // either.
    EXPECT_FALSE(index.idForWindowClass("Other"));
    EXPECT_FALSE(index.idForWindowClass("Removed"));
    EXPECT_FALSE(index.name("org.example.Removed"));
    // The subfolder becomes part of the id, with a dash for the slash.
    EXPECT_EQ(index.idForWindowClass("ToolWindow"), QStringLiteral("vendor-tool"));
    EXPECT_EQ(index.idForWindowClass("Shared"), QStringLiteral("a-claim"));
    EXPECT_EQ(index.name("actions"), QStringLiteral("Main"));
    // Keys of an action group do not count for the entry, neither this window class nor the
    // action's name.
    EXPECT_FALSE(index.idForWindowClass("ActionOnly"));
    // Window classes are matched with regard to case.
    EXPECT_FALSE(index.idForWindowClass("shadowed"));
}

TEST(DesktopEntryIndex, ReadsTheIconOfTheMainGroupAsWritten)
{
    TemporaryHome user;
    TemporaryHome system;
    writeDesktopEntry(user.filePath("themed.desktop"), "[Desktop Entry]\nName=Themed\nIcon=accessories-text-editor\n");
    // The spaces around the equals sign and at the end of the line are not part of the value.
    writeDesktopEntry(user.filePath("file.desktop"), "[Desktop Entry]\nName=File\nIcon = /opt/file/icon.png \n");
    writeDesktopEntry(user.filePath("action-icon.desktop"), "[Desktop Entry]\nName=Main\n[Desktop Action New]\nIcon=new\n");
    writeDesktopEntry(user.filePath("mine.desktop"), "[Desktop Entry]\nName=Mine\nIcon=mine\n");
    writeDesktopEntry(system.filePath("mine.desktop"), "[Desktop Entry]\nName=System\nIcon=system\n");

    const DesktopEntryIndex index({user.path(), system.path()});

    EXPECT_EQ(index.icon("themed"), QStringLiteral("accessories-text-editor"));
    EXPECT_EQ(index.icon("file"), QStringLiteral("/opt/file/icon.png"));
    // The entry exists, but its only icon belongs to an action.
    EXPECT_FALSE(index.icon("action-icon"));
    EXPECT_EQ(index.icon("mine"), QStringLiteral("mine"));
    EXPECT_FALSE(index.icon("missing"));
}

} // namespace
