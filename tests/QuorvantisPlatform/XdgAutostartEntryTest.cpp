// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/XdgAutostartEntry.h>

#include <tests/support/TemporaryHome.h>

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(XdgAutostartEntry, WritesAndRemovesTheEntryInTheConfigurationFolder)
{
    const TemporaryHome home;
    const QString folder = home.filePath(u"config/autostart"_s);
    const XdgAutostartEntry entry(folder, u"org.example.Recorder"_s, u"Recorder"_s, u"/opt/recorder/bin/recorder"_s);
    EXPECT_EQ(entry.filePath(), folder + u"/org.example.Recorder.desktop"_s);
    EXPECT_FALSE(entry.isEnabled());

    entry.setEnabled(true);
    EXPECT_TRUE(entry.isEnabled());
    QFile file(entry.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), entry.contents());

    entry.setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry.filePath()));
    entry.setEnabled(false);
    EXPECT_FALSE(entry.isEnabled());
}

TEST(XdgAutostartEntry, AHiddenEntryIsNotEnabled)
{
    const TemporaryHome home;
    const XdgAutostartEntry entry(home.path(), u"org.example.Recorder"_s, u"Recorder"_s, u"/usr/bin/recorder"_s);
    entry.setEnabled(true);
    QFile file(entry.filePath());
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    file.close();
    EXPECT_FALSE(entry.isEnabled());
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
        const QByteArray contents = XdgAutostartEntry(QString(), u"id"_s, u"Name\nX-Injected=1"_s, execCase.executable).contents();
        EXPECT_TRUE(contents.split('\n').contains(execCase.execLine)) << contents.constData();
        EXPECT_TRUE(contents.split('\n').contains("Name=Name\\nX-Injected=1")) << contents.constData();
    }
}
