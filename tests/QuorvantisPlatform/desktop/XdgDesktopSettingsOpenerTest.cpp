// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/XdgDesktopSettingsOpener.h>

#include <tests/support/EventLoop.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using Candidate = XdgDesktopSettingsOpener::Candidate;
using Page = DesktopSettingsOpener::Page;

// Checks which settings program is preferred on a desktop and that opening a page really starts
// it. The parameterised cases compare the full list of candidates for the sound page. The other
// tests swap PATH, through TemporaryPath, for a folder of small recording scripts, call open() and
// learn what ran from the files those scripts leave behind.
const Candidate kGnomeSound { QStringLiteral("GNOME"), QStringLiteral("gnome-control-center"), { QStringLiteral("sound") } };
const Candidate kKdeSound { QStringLiteral("KDE"), QStringLiteral("systemsettings"), { QStringLiteral("kcm_pulseaudio") } };
// The empty desktop name ties this program to no desktop; it stays last in each order below.
const Candidate kVolumeControl { QString(), QStringLiteral("pavucontrol"), {} };

struct OrderCase {
    const char *name;
    const char *desktop;
    std::vector<Candidate> sound;
};

// The desktop may be a colon-separated list and is matched without regard to case. A match moves
// that desktop's program to the front and leaves the rest in order; an unknown or empty name keeps
// GNOME, KDE, volume control.
const OrderCase kOrderCases[] = {
    { "gnome", "GNOME", { kGnomeSound, kKdeSound, kVolumeControl } },
    { "ubuntuGnome", "ubuntu:GNOME", { kGnomeSound, kKdeSound, kVolumeControl } },
    { "kde", "KDE", { kKdeSound, kGnomeSound, kVolumeControl } },
    { "lowerCase", "kde", { kKdeSound, kGnomeSound, kVolumeControl } },
    { "other", "XFCE", { kGnomeSound, kKdeSound, kVolumeControl } },
    { "none", "", { kGnomeSound, kKdeSound, kVolumeControl } },
};

class SettingsProgramOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(SettingsProgramOrder, PutsTheCurrentDesktopsProgramFirst)
{
    const XdgDesktopSettingsOpener opener(QString::fromLatin1(GetParam().desktop));
    EXPECT_EQ(opener.candidates(Page::sound), GetParam().sound);
}

INSTANTIATE_TEST_SUITE_P(Platform, SettingsProgramOrder, testing::ValuesIn(kOrderCases),
    [](const auto &info) { return std::string(info.param.name); });

// PATH holding only a folder of test programs while it lives.
class TemporaryPath {
public:
    TemporaryPath()
        : m_saved(qgetenv("PATH"))
    {
        // PATH belongs to the whole process, so two of these must not overlap unless they are
        // nested.
        qputenv("PATH", m_folder.path().toLocal8Bit());
    }
    // The body runs before the members are destroyed, so PATH is back before its folder is
    // removed.
    ~TemporaryPath() { qputenv("PATH", m_saved); }

    // A program of that name that writes its arguments, one a line, to `record`.
    void addRecordingProgram(const QString &name, const QString &record) const
    {
        QFile program(m_folder.filePath(name));
        ASSERT_TRUE(program.open(QIODevice::WriteOnly));
        // The script writes to a ".part" file and then renames it, so once the record exists it is
        // complete and a waiting test cannot read half of it. mv is called by its full path
        // because PATH holds only the test folder.
        program.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record.toLocal8Bit() + ".part'\n/bin/mv '"
            + record.toLocal8Bit() + ".part' '" + record.toLocal8Bit() + "'\n");
        program.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString filePath(const QString &name) const { return m_folder.filePath(name); }

private:
    QByteArray m_saved;
    QTemporaryDir m_folder;
};

TEST(XdgDesktopSettingsOpener, StartsTheDesktopsSettingsProgramOnThePage)
{
    const TemporaryPath path;
    const QString record = path.filePath(QStringLiteral("arguments"));
    path.addRecordingProgram(QStringLiteral("gnome-control-center"), record);
    // Also a candidate for the sound page, so its record would betray that a second program was
    // started.
    path.addRecordingProgram(QStringLiteral("pavucontrol"), path.filePath(QStringLiteral("unexpected")));

    XdgDesktopSettingsOpener opener(QStringLiteral("GNOME"));
    EXPECT_TRUE(opener.open(Page::sound));
    // open() does not wait for the program's record, so the test polls for it.
    ASSERT_TRUE(runUntil([&] { return QFile::exists(record); }));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), QByteArray("sound\n"));
    EXPECT_FALSE(QFile::exists(path.filePath(QStringLiteral("unexpected"))));
}

TEST(XdgDesktopSettingsOpener, AnswersFalseAndStartsNothingWithoutAProgramForThePage)
{
    const TemporaryPath path;
    XdgDesktopSettingsOpener opener(QStringLiteral("GNOME"));
    // The folder on PATH is still empty, so no candidate can be found.
    EXPECT_FALSE(opener.open(Page::sound));

    const QString record = path.filePath(QStringLiteral("arguments"));
    path.addRecordingProgram(QStringLiteral("pavucontrol"), record);
    // The one program now on PATH must not be started for a page it does not serve.
    EXPECT_FALSE(opener.open(Page::microphonePrivacy));
    EXPECT_FALSE(opener.open(Page::startupApplications));
    EXPECT_TRUE(opener.open(Page::sound)) << "the volume control shows sound on any desktop";
    ASSERT_TRUE(runUntil([&] { return QFile::exists(record); }));
    QFile arguments(record);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    // With no arguments printf still applies its format once, to an empty string, which leaves a
    // single line break.
    EXPECT_EQ(arguments.readAll(), QByteArray("\n")) << "the volume control takes no arguments";
}
}
