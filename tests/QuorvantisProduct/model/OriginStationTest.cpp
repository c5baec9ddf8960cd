// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/FileModes.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Covers the two marks that tell where a recording was made: a host name used as a label, and a
// device id kept in a file. The label tests compare accepted and refused names and the text shown
// in place of a refused one. The device tests work on real files in a temporary home: they prepare
// the folder or the id file, call OriginStation::deviceID and check the id, the file content and
// the modes. Input that is refused must raise a ProductError with one of these two sentences.
const QString kReadError = QStringLiteral("This computer's recording identity could not be read.");
const QString kSaveError = QStringLiteral("This computer's recording identity could not be saved.");

TEST(OriginStation, LabelsAreHostNames)
{
    // 1 + 251 + 1 = 253 characters is the longest name accepted; the list below adds one more and
    // expects 254 to be refused.
    const QString longest = QString(251, u'a').prepend(u'b').append(u'c');   // 253 characters
    // Dots and hyphens may repeat inside a name, as in a..b, but the refused list shows that
    // neither may stand at an end.
    for (const QString &valid : {QStringLiteral("a"), QStringLiteral("my-host.lan"), QStringLiteral("a--b"),
                                 QStringLiteral("a..b"), QStringLiteral("Studio7"), longest}) {
        EXPECT_EQ(OriginStation::validated(valid), valid) << valid.toStdString();
        EXPECT_EQ(OriginStation::label(valid), valid);
    }
    for (const QString &invalid : {QStringLiteral("a b"), QStringLiteral("a_b"), QStringLiteral("-a"),
                                   QStringLiteral("a-"), QStringLiteral(".a"), QStringLiteral("a."), QString(),
                                   QStringLiteral("caf\u00e9"), longest + u'd'}) {
        EXPECT_EQ(OriginStation::validated(invalid), std::nullopt) << invalid.toStdString();
        EXPECT_EQ(OriginStation::label(invalid), QStringLiteral("Unknown computer"));
    }
    EXPECT_EQ(OriginStation::label(std::nullopt), QStringLiteral("Unknown computer"));
}

// googletest builds a new fixture for each test, so no id file is carried over from one test to
// the next.
class DeviceID : public ::testing::Test {
protected:
    QString idFile() const { return home.filePath(QStringLiteral("origin/origin-device-id")); }
    QString folder() const { return home.filePath(QStringLiteral("origin")); }

    // Replaces earlier content, and the file is closed on return, so deviceID sees all of it. A
    // failed ASSERT_TRUE leaves this helper only; the calling test goes on.
    void writeID(const QByteArray &content)
    {
        QDir().mkpath(folder());
        QFile file(idFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    void expectError(const QString &sentence)
    {
        try {
            OriginStation::deviceID(folder());
            ADD_FAILURE() << "expected: " << sentence.toStdString();
        } catch (const ProductError &error) {
            EXPECT_EQ(error.description(), sentence);
        }
    }

    TemporaryHome home;
};

TEST_F(DeviceID, IsCreatedOnceInLowerCase)
{
    // Under this mask the usual requests of 0666 and 0777 would give 0644 and 0755, so 0600 and
    // 0700 below show that narrower modes are asked for.
    const ScopedUmask umask(022);
    const QUuid id = OriginStation::deviceID(folder());
    QFile file(idFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), uuidText(id, UuidCase::Lower).toLatin1());
    EXPECT_EQ(fileMode(idFile()), 0600);
    EXPECT_EQ(fileMode(folder()), 0700);
    // The second call must find the stored id instead of creating another.
    EXPECT_EQ(OriginStation::deviceID(folder()), id);
}

TEST_F(DeviceID, AFolderTheUserHasKeepsItsMode)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // chmod is not subject to the umask, so the folder has exactly 0755 before the first call.
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0755), 0);
    const QUuid id = OriginStation::deviceID(folder());
    EXPECT_EQ(fileMode(folder()), 0755);
    EXPECT_EQ(fileMode(idFile()), 0600);
    EXPECT_EQ(OriginStation::deviceID(folder()), id);
}

TEST_F(DeviceID, AnUpperCaseFileIsReadAndLeftAsItIs)
{
    const QByteArray upper = "0C1B9F4E-51D7-4C69-9F06-8D2B0C0E5A11";
    writeID(upper);
    // Parsing ignores case, so the id is the same, and the check below makes sure the file is not
    // rewritten in lower case.
    EXPECT_EQ(OriginStation::deviceID(folder()), parseUuid(QString::fromLatin1(upper)));
    QFile file(idFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), upper);
}

TEST_F(DeviceID, AnEmptyFileGetsANewID)
{
    // An empty file counts as having no id yet, unlike the cut-off text in the next test, which is
    // an error.
    writeID({});
    const QUuid id = OriginStation::deviceID(folder());
    QFile file(idFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), uuidText(id, UuidCase::Lower).toLatin1());
}

TEST_F(DeviceID, ContentThatIsNotExactlyAUuidCannotBeRead)
{
    // A trailing newline, a text cut short and a final z, which is no hexadecimal digit: nothing
    // is trimmed or repaired.
    for (const QByteArray &content : {QByteArray("0c1b9f4e-51d7-4c69-9f06-8d2b0c0e5a11\n"), QByteArray("0c1b9f4e-5"),
                                      QByteArray("0c1b9f4e-51d7-4c69-9f06-8d2b0c0e5a1z")}) {
        writeID(content);
        expectError(kReadError);
        QFile::remove(idFile());
    }
}

TEST_F(DeviceID, LinksAreRefused)
{
    writeID("0c1b9f4e-51d7-4c69-9f06-8d2b0c0e5a11");
    const QByteArray second = QFile::encodeName(home.filePath(QStringLiteral("second")));
    // The content is a valid id, so the second name for the same file is the sole reason for the
    // refusal.
    ASSERT_EQ(::link(QFile::encodeName(idFile()).constData(), second.constData()), 0);
    expectError(kReadError);

    QFile::remove(idFile());
    // The content lives on under the second name, so the link leads to a readable, valid id. It is
    // still refused, and with the saving sentence instead of the reading one.
    ASSERT_EQ(::symlink(second.constData(), QFile::encodeName(idFile()).constData()), 0);
    expectError(kSaveError);
}

}
