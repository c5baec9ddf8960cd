// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/XdgAutostartEntry.h>

#include <QuorvantisFoundation/FileError.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace Qt::StringLiterals;
using State = XdgAutostartEntry::State;

namespace XdgAutostartEntryTest {
// Exercises an autostart entry against real files in a temporary home: reading its state,
// enabling, disabling, and the text it writes. AutostartHome supplies the folders and a runnable
// program, and its entry() builds a new XdgAutostartEntry on each call, so what a later call
// reports does not rest on an object kept from an earlier step. The tests put files, links or
// folder modes in place, act through enable() or disable(), then read back the state, text and
// mode.
const QString kId = u"org.example.Recorder"_s;

// A temporary configuration home, a desktop configuration folder beside it, and an executable.
struct AutostartHome {
    // Must stay the first member: the initialisers below build their paths from it, and
    // makeExecutable already writes into it while the struct is being constructed.
    TemporaryHome home;
    // Only a path: the folder is not created here, so a test can begin with no configuration home
    // or put a file in its place.
    QString configHome = home.filePath(u"config"_s);
    QString systemFolder = home.filePath(u"xdg"_s);
    QString executable = makeExecutable(u"bin/recorder"_s);

    // The program is a parameter so that a test can register a missing, empty or oddly named one
    // at the same entry path.
    XdgAutostartEntry entry(const QString &program) const
    {
        return XdgAutostartEntry(configHome, { systemFolder }, kId, u"Recorder"_s, program);
    }
    XdgAutostartEntry entry() const { return entry(executable); }

    // Makes the parent folders, then a small script with the owner's execute bit. Without that bit
    // the entry would read as notFound, as the /etc/passwd case shows.
    QString makeExecutable(const QString &relative) const
    {
        const QString path = home.filePath(relative);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        return path;
    }

    // Writes `text` as our entry, the folder made first.
    void writeEntry(const QByteArray &text) const
    {
        EXPECT_TRUE(QDir().mkpath(entry().folder()));
        QFile file(entry().filePath());
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray entryText() const
    {
        QFile file(entry().filePath());
        // A file that cannot be opened gives the same empty result as an empty file.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
}

using namespace XdgAutostartEntryTest;

TEST(XdgAutostartEntry, ReadsTheStateOfTheEntryFoundAtItsPath)
{
    const struct {
        const char *name;
        QByteArray text;
        State state;
    } cases[] = {
        { "ours", "[Desktop Entry]\nType=Application\nName=R\nExec=\"%1\"\n", State::enabled },
        { "a program on PATH", "[Desktop Entry]\nType=Application\nName=R\nExec=sh -c true\n", State::enabled },
        { "hidden", "[Desktop Entry]\nType=Application\nName=R\nExec=\"%1\"\nHidden=true\n", State::disabled },
        { "switched off", "[Desktop Entry]\nType=Application\nName=R\nExec=\"%1\"\nX-GNOME-Autostart-enabled=false\n",
          State::disabled },
        { "not an application", "[Desktop Entry]\nType=Link\nName=R\nURL=file:///\n", State::disabled },
        { "no entry group", "Exec=\"%1\"\n", State::disabled },
        { "program gone", "[Desktop Entry]\nType=Application\nName=R\nExec=\"/nonexistent/recorder\"\n", State::notFound },
        { "program not executable", "[Desktop Entry]\nType=Application\nName=R\nExec=/etc/passwd\n", State::notFound },
    };
    for (const auto &entryCase : cases) {
        SCOPED_TRACE(entryCase.name);
        const AutostartHome home;
        // Each case has a home of its own, so the program's path is known only here. Rows without
        // %1 pass through unchanged.
        home.writeEntry(QString::fromUtf8(entryCase.text).replace(u"%1"_s, home.executable).toUtf8());
        EXPECT_EQ(home.entry().state(), entryCase.state);
    }
}

TEST(XdgAutostartEntry, IsUnavailableWhenItsFolderOrProgramCannotBeTold)
{
    const AutostartHome home;
    EXPECT_EQ(home.entry().state(), State::disabled) << "no configuration folder yet: nothing registered";

    // With no configuration home, or no program, there is nothing to judge, which is reported as
    // unavailable and not as disabled.
    EXPECT_EQ(XdgAutostartEntry(QString(), {}, kId, u"R"_s, home.executable).state(), State::unavailable);
    EXPECT_EQ(home.entry(QString()).state(), State::unavailable);

    // A regular file takes the place of the configuration home, so no autostart folder can exist
    // or be made below it.
    QFile file(home.configHome);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(home.entry().state(), State::unavailable) << "the configuration home is a file";
    EXPECT_THROW(home.entry().enable(), FileError);

    ASSERT_TRUE(file.remove());
    ASSERT_TRUE(QDir().mkpath(home.configHome));
    // Now the configuration home is a real folder and the obstacle sits one level down, at the
    // autostart folder's own path.
    QFile autostart(home.entry().folder());
    ASSERT_TRUE(autostart.open(QIODevice::WriteOnly));
    autostart.close();
    EXPECT_EQ(home.entry().state(), State::unavailable) << "autostart is a file";
}

TEST(XdgAutostartEntry, EnablingWritesAValidPrivateEntryThatStartsThisCopy)
{
    const AutostartHome home;
    // Characters the desktop entry format quotes or escapes: a space, a field code's "%", quotes.
    for (const QString &relative : { u"bin/recorder"_s, u"my apps/100% \"real\" $HOME `x` \\/recorder"_s }) {
        SCOPED_TRACE(relative.toStdString());
        // The last slash is a separator, so in the second name the backslash ends a folder's name
        // and the program is again called recorder.
        const QString executable = home.makeExecutable(relative);
        const XdgAutostartEntry entry = home.entry(executable);
        entry.enable();
        EXPECT_EQ(fileMode(entry.filePath()), 0600);
        // Both passes share one home: the first makes the folder, the second finds it there with
        // the same mode.
        EXPECT_EQ(fileMode(entry.folder()), 0700) << "a missing folder is made private";
        EXPECT_EQ(entry.state(), State::enabled);

        const QByteArray text = home.entryText();
        QString exec;
        for (const QByteArray &line : text.split('\n')) {
            if (line.startsWith("Exec="))
                exec = QString::fromUtf8(line.mid(5));
        }
        // program() undoes the quoting, so getting the original path back shows that no character
        // was lost or changed on the way through the file.
        EXPECT_EQ(XdgAutostartEntry::program(exec), executable) << text.constData();

        QProcess validate;
        // An outside judge of the format: the round trip above would also pass if writing and
        // reading shared the same mistake.
        validate.start(u"desktop-file-validate"_s, { entry.filePath() });
        ASSERT_TRUE(validate.waitForFinished(10000)) << "desktop-file-validate (desktop-file-utils) did not run";
        EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().constData();
    }
}

TEST(XdgAutostartEntry, AnExistingFolderKeepsItsMode)
{
    const AutostartHome home;
    ASSERT_TRUE(QDir().mkpath(home.entry().folder()));
    // 0755 differs from the 0700 given to a folder that enable() makes, so a reset of the mode
    // would show.
    ASSERT_EQ(::chmod(QFile::encodeName(home.entry().folder()).constData(), 0755), 0);
    home.entry().enable();
    EXPECT_EQ(fileMode(home.entry().folder()), 0755);
}

TEST(XdgAutostartEntry, EnablingRewritesAnEntryWhoseProgramIsGone)
{
    const AutostartHome home;
    // enable() writes the entry even though its program does not exist. The next state is asked of
    // an entry built with the existing program and is still notFound, so the program named in the
    // file is what counts.
    home.entry(u"/nonexistent/recorder"_s).enable();
    ASSERT_EQ(home.entry().state(), State::notFound);
    home.entry().enable();
    EXPECT_EQ(home.entry().state(), State::enabled);
}

TEST(XdgAutostartEntry, DisablingRemovesOursOrHidesTheDesktopsOwn)
{
    const AutostartHome home;
    home.entry().enable();
    home.entry().disable();
    EXPECT_FALSE(QFile::exists(home.entry().filePath()));
    // Disabling again with no file present is no error and leaves the state disabled.
    home.entry().disable();
    EXPECT_EQ(home.entry().state(), State::disabled);

    ASSERT_TRUE(QDir().mkpath(home.systemFolder + u"/autostart"_s));
    // An entry in the user's folder takes precedence over a system one of the same file name.
    // Merely removing ours would bring this one back into effect, so disabling has to leave a
    // hidden entry in its place.
    QFile system(home.systemFolder + u"/autostart/"_s + kId + u".desktop"_s);
    ASSERT_TRUE(system.open(QIODevice::WriteOnly));
    system.write(home.entry().contents());
    system.close();
    home.entry().enable();
    home.entry().disable();
    EXPECT_TRUE(home.entryText().contains("\nHidden=true\n")) << home.entryText().constData();
    EXPECT_EQ(fileMode(home.entry().filePath()), 0600);
    EXPECT_EQ(home.entry().state(), State::disabled);
}

TEST(XdgAutostartEntry, ALinkAtTheEntrysPathIsNeitherFollowedNorWrittenThrough)
{
    const AutostartHome home;
    const QString target = home.home.filePath(u"elsewhere.desktop"_s);
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The target holds a valid entry for an existing program, so following the link would give
    // enabled instead of disabled.
    file.write(home.entry().contents());
    file.close();
    ASSERT_TRUE(QDir().mkpath(home.entry().folder()));
    ASSERT_TRUE(QFile::link(target, home.entry().filePath()));

    EXPECT_EQ(home.entry().state(), State::disabled) << "a link is not our entry";
    // Another program makes the new text differ from the target's, so a write through the link
    // would show in the comparison at the end.
    const XdgAutostartEntry moved = home.entry(home.makeExecutable(u"moved/recorder"_s));
    moved.enable();
    EXPECT_FALSE(QFileInfo(moved.filePath()).isSymLink());
    EXPECT_EQ(moved.state(), State::enabled);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), home.entry().contents()) << "the link's target is untouched";
}

TEST(XdgAutostartEntry, AReadOnlyFolderMakesEnablingFail)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into any folder; the unprivileged pass covers this";
    const AutostartHome home;
    ASSERT_TRUE(QDir().mkpath(home.entry().folder()));
    // 0500 lets the owner list and enter the folder but create nothing in it.
    ASSERT_EQ(::chmod(QFile::encodeName(home.entry().folder()).constData(), 0500), 0);
    EXPECT_THROW(home.entry().enable(), FileError);
    EXPECT_EQ(home.entry().state(), State::disabled);
    ::chmod(QFile::encodeName(home.entry().folder()).constData(), 0700);
}

TEST(XdgAutostartEntry, QuotesTheExecutableAsTheDesktopEntryFormatAsks)
{
    const struct {
        QString executable;
        QByteArray execLine;
    } cases[] = {
        {u"/usr/bin/recorder"_s, R"(Exec="/usr/bin/recorder")"},
        {u"/home/a b/100%/rec"_s, R"(Exec="/home/a b/100%%/rec")"},
        {uR"(/tmp/"q"$x`y`\z)"_s, R"(Exec="/tmp/\\"q\\"\\$x\\`y\\`\\\\z")"},
    };
    for (const auto &execCase : cases) {
        SCOPED_TRACE(execCase.executable.toStdString());
        // contents() needs no configuration home, so an empty one will do. The line break in the
        // name must come out as a backslash and an "n", keeping the whole name on one line rather
        // than starting a new key.
        const QByteArray contents = XdgAutostartEntry(QString(), {}, kId, u"Name\nX-Injected=1"_s, execCase.executable).contents();
        EXPECT_TRUE(contents.split('\n').contains(execCase.execLine)) << contents.constData();
        EXPECT_TRUE(contents.split('\n').contains("Name=Name\\nX-Injected=1")) << contents.constData();
    }
}
