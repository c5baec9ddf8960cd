// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/PreferencesSuite.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Uuid.h>

#include <tests/support/TemporaryHome.h>

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QString uniqueSuite(const char *name)
{
    return QString::fromLatin1(name) + u'.' + newUuidText();
}

TEST(PreferencesSuite, OneStorePerSuiteNameSharesWrites)
{
    TemporaryHome home;
    const QString name = uniqueSuite("shared");
    auto first = PreferencesSuite::open(name, home.path());
    auto second = PreferencesSuite::open(name, home.filePath(QStringLiteral("elsewhere")));
    EXPECT_EQ(first.get(), second.get());
    first->setBool(QStringLiteral("flag"), true);
    EXPECT_EQ(second->boolValue(QStringLiteral("flag")), true);
    EXPECT_NE(PreferencesSuite::open(uniqueSuite("other"), home.path()).get(), first.get());
}

TEST(PreferencesSuite, ValuesOfAnotherTypeReadAsAbsent)
{
    TemporaryHome home;
    auto suite = PreferencesSuite::open(uniqueSuite("types"), home.path());
    suite->setText(QStringLiteral("autoPaste"), QStringLiteral("true"));
    suite->setBool(QStringLiteral("enabled"), false);
    EXPECT_EQ(suite->boolValue(QStringLiteral("autoPaste")), std::nullopt);
    EXPECT_EQ(suite->textValue(QStringLiteral("autoPaste")), QStringLiteral("true"));
    EXPECT_EQ(suite->textValue(QStringLiteral("enabled")), std::nullopt);
    EXPECT_EQ(suite->boolValue(QStringLiteral("enabled")), false);
    EXPECT_EQ(suite->storedValue(QStringLiteral("missing")), std::nullopt);
}

TEST(PreferencesSuite, FileIsPrivateNamedByHashAndReadBack)
{
    TemporaryHome home;
    const QString name = QStringLiteral("../../escape/") + newUuidText();
    QString path;
    {
        auto suite = PreferencesSuite::open(name, home.path());
        suite->setText(QStringLiteral("language"), QStringLiteral("de"));
        path = suite->filePath();
    }
    EXPECT_EQ(QFileInfo(path).absolutePath(), home.path());
    EXPECT_FALSE(QFileInfo(path).fileName().contains(QStringLiteral("escape")));
    struct stat status{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);

    // Once the last holder is gone the next open reads the file again.
    EXPECT_EQ(PreferencesSuite::open(name, home.path())->textValue(QStringLiteral("language")), QStringLiteral("de"));
}

TEST(PreferencesSuite, DamagedFileYieldsDefaultsAndIsReplacedOnWrite)
{
    TemporaryHome home;
    const QString name = uniqueSuite("damaged");
    QString path;
    {
        auto suite = PreferencesSuite::open(name, home.path());
        suite->setBool(QStringLiteral("flag"), true);
        path = suite->filePath();
    }
    writeAtomically(path, QByteArrayView("{not json"));
    auto suite = PreferencesSuite::open(name, home.path());
    EXPECT_EQ(suite->boolValue(QStringLiteral("flag")), std::nullopt);
    suite->setBool(QStringLiteral("flag"), false);
    EXPECT_EQ(readCapped(path, 1024).contains("false"), true);
}

}
