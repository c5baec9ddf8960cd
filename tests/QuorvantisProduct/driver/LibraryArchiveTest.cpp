// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/driver/LibraryArchive.h>

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <tests/support/FileModes.h>
#include <tests/QuorvantisProduct/JournalTestSupport.h>
#include <tests/doubles/library-writer/AlternatingLibraries.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QByteArray kEntry = R"({"id":"E1","title":"Notes","createdAt":786000000.5,"duration":2.5,"segments":[],"isSaved":true,"transcriptionState":"pending"})";
const QByteArray kReceipt = R"({"id":"P1","destination":"Editor","text":"Hi","createdAt":786000001,"delivery":"confirmed"})";

class LibraryArchiveTest : public ::testing::Test {
protected:
    QString folder() const { return home.filePath(QStringLiteral("Library")); }
    QString file() const { return LibraryArchive::filePath(folder()); }

    void store(const QByteArray &bytes)
    {
        QDir().mkpath(folder());
        writeFile(file(), bytes);
    }

    TemporaryHome home;
};

TEST_F(LibraryArchiveTest, NoFileReadsAsNothingAndCreatesNothing)
{
    EXPECT_FALSE(LibraryArchive::read(folder()));
    EXPECT_FALSE(pathExists(folder()));
}

TEST_F(LibraryArchiveTest, AFileThatBreaksARuleIsRefusedAndLeftAlone)
{
    const std::vector<std::pair<const char *, QByteArray>> cases{
        {"no receipts", "{\"recordings\":[]}"},
        {"no recordings", "{\"receipts\":[]}"},
        {"null receipts", "{\"recordings\":[],\"receipts\":null}"},
        {"receipts of another type", "{\"recordings\":[],\"receipts\":{}}"},
        {"an entry that fails its rules", "{\"recordings\":[{\"id\":\"E1\"}],\"receipts\":[]}"},
        {"a receipt with an unknown delivery",
         "{\"recordings\":[],\"receipts\":[" + QByteArray(kReceipt).replace("confirmed", "lost") + "]}"},
        {"not an object", "[]"},
        {"not JSON", "{\"recordings\":"},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        store(bytes);
        EXPECT_THROW(LibraryArchive::read(folder()), JsonError);
        EXPECT_EQ(fileBytes(file()), bytes);
    }
}

TEST_F(LibraryArchiveTest, ReadsBothListsAndIgnoresOtherMembers)
{
    store("{\"receipts\":[" + kReceipt + "],\"version\":3,\"recordings\":[" + kEntry + "]}");

    const auto archive = LibraryArchive::read(folder());

    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->recordings.size(), 1);
    EXPECT_EQ(archive->recordings.front().id, QStringLiteral("E1"));
    EXPECT_EQ(archive->recordings.front().transcriptionState, RecordingTranscriptionState::pending);
    ASSERT_EQ(archive->receipts.size(), 1);
    EXPECT_EQ(archive->receipts.front().delivery, PasteDelivery::confirmed);

    store("{\"recordings\":[],\"receipts\":[]}");
    EXPECT_EQ(LibraryArchive::read(folder()), LibraryArchive());
}

TEST_F(LibraryArchiveTest, WritesCompactRecordingsBeforeReceiptsAndReadsItBack)
{
    const ScopedUmask umask(022);
    LibraryArchive archive;
    archive.recordings.append(RecordingItem::fromJson(json::parseObject(kEntry)));
    archive.receipts.append(PasteReceipt::fromJson(json::parseObject(kReceipt)));

    archive.write(folder());

    const QByteArray written = fileBytes(file());
    EXPECT_TRUE(written.startsWith("{\"recordings\":[{"));
    EXPECT_TRUE(written.contains("],\"receipts\":[{"));
    EXPECT_FALSE(written.contains('\n'));
    EXPECT_TRUE(written.contains("\"createdAt\":786000000.5"));
    EXPECT_EQ(fileMode(folder()), 0700);
    EXPECT_EQ(fileMode(file()), 0600);
    EXPECT_EQ(LibraryArchive::read(folder()), archive);
}

TEST_F(LibraryArchiveTest, AnExistingFolderKeepsItsMode)
{
    QDir().mkpath(folder());
    QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                        | QFile::ExeGroup);

    LibraryArchive().write(folder());

    EXPECT_EQ(fileMode(folder()), 0750);
}

TEST_F(LibraryArchiveTest, AWriteThatCannotReplaceTheFileThrows)
{
    // A non-empty folder where the file goes: no rename can replace it, even for root.
    QDir().mkpath(file() + QStringLiteral("/occupied"));

    EXPECT_ANY_THROW(LibraryArchive().write(folder()));
    EXPECT_TRUE(QFileInfo(file()).isDir());
}

TEST_F(LibraryArchiveTest, AFileOverTheCapIsRefusedUnread)
{
    store(QByteArray());
    ASSERT_EQ(::truncate(QFile::encodeName(file()).constData(), LibraryArchive::maximumFileBytes + 1), 0);

    const auto refused = [&] {
        try {
            LibraryArchive::read(folder());
        } catch (const ProductError &error) {
            return error.description();
        }
        return QString();
    }();

    EXPECT_EQ(refused, QStringLiteral("The Library file is too large to open."));
    EXPECT_EQ(QFileInfo(file()).size(), LibraryArchive::maximumFileBytes + 1);
}

TEST_F(LibraryArchiveTest, AWriterKilledMidWriteLeavesAWholeLibrary)
{
    const std::array<LibraryArchive, 2> libraries = alternatingLibraries();
    for (int writesBeforeKill = 1; writesBeforeKill <= 6; ++writesBeforeKill) {
        QProcess writer;
        writer.start(QStringLiteral(QUORVANTIS_LIBRARY_WRITER), {folder()});
        ASSERT_TRUE(writer.waitForStarted(5000));
        QByteArray output;
        while (output.count("saved\n") < writesBeforeKill && writer.waitForReadyRead(10000))
            output += writer.readAll();
        ASSERT_GE(int(output.count("saved\n")), writesBeforeKill) << writer.readAllStandardError().toStdString();
        writer.kill();   // SIGKILL
        ASSERT_TRUE(writer.waitForFinished(5000));

        const std::optional<LibraryArchive> left = LibraryArchive::read(folder());
        ASSERT_TRUE(left);
        EXPECT_TRUE(*left == libraries[0] || *left == libraries[1]) << "after " << writesBeforeKill << " writes";
    }
}

} // namespace
