// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/media/MediaModuleLoading.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Checks where the media module is looked for and what a failed load reports. Each table row lays
// out folders below a temporary root, then asks for the module path from the row's executable
// folder and compares it with the expected one. The separate tests compare the path found from the
// running test program with the built module, and load files that cannot be modules.
struct ModuleFolderCase {
    const char *name;
    // libexec/quorvantis folders made below a temporary root, and of them those others may write
    QStringList helperFolders;
    QStringList writableByOthers;
    QString executableFolder;
    // the folder the module is looked for in, relative to the root
    std::optional<QString> expected;
};

// The search goes upwards: from build/tests/QuorvantisProduct/integration it takes three steps to
// reach build, which holds libexec/quorvantis. The third and fourth rows share one tree, so only
// the write permission moves the answer from opt to the root.
const ModuleFolderCase kModuleFolderCases[] = {
    { "installed", { u"usr/libexec/quorvantis"_s }, {}, u"usr/bin"_s, u"usr/libexec/quorvantis"_s },
    { "buildTreeProgramDeepBelow", { u"build/libexec/quorvantis"_s }, {},
        u"build/tests/QuorvantisProduct/integration"_s, u"build/libexec/quorvantis"_s },
    { "nearestFolderFirst", { u"opt/libexec/quorvantis"_s, u"libexec/quorvantis"_s }, {}, u"opt/bin"_s,
        u"opt/libexec/quorvantis"_s },
    { "oneOthersMayWriteIsPassedOver", { u"opt/libexec/quorvantis"_s, u"libexec/quorvantis"_s },
        { u"opt/libexec/quorvantis"_s }, u"opt/bin"_s, u"libexec/quorvantis"_s },
    { "noneThere", {}, {}, u"opt/bin"_s, std::nullopt },
};

class MediaModuleFolder : public testing::TestWithParam<ModuleFolderCase> { };
}

TEST_P(MediaModuleFolder, IsTheNearestHelperFolderOfOursAboveTheExecutable)
{
    const ModuleFolderCase &row = GetParam();
    TemporaryHome root;
    ASSERT_TRUE(QDir(root.path()).mkpath(row.executableFolder));
    for (const QString &folder : row.helperFolders)
        ASSERT_TRUE(QDir(root.path()).mkpath(folder));
    // This gives mode 0707, with write permission for others, and comes after the folders are made
    // because it needs them to exist.
    for (const QString &folder : row.writableByOthers)
        ASSERT_TRUE(QFile::setPermissions(root.filePath(folder),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                | QFileDevice::WriteOther | QFileDevice::ExeOther));

    // No module file is created in these trees, so the path is expected on the strength of the
    // folder alone.
    const std::optional<QString> expected
        = row.expected ? std::optional(root.filePath(*row.expected + u"/quorvantis-media.so"_s)) : std::nullopt;
    EXPECT_EQ(mediaModulePathAbove(root.filePath(row.executableFolder)), expected);
}

INSTANTIATE_TEST_SUITE_P(Platform, MediaModuleFolder, testing::ValuesIn(kModuleFolderCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MediaModuleLoading, TheBuildTreesProgramsFindTheBuiltModule)
{
    EXPECT_EQ(installedMediaModulePath(), QStringLiteral(QUORVANTIS_MEDIA_MODULE));
}

TEST(MediaModuleLoading, AFileThatIsNoMediaModuleIsAFailureWithItsReason)
{
    TemporaryHome home;
    QFile text(home.filePath(u"quorvantis-media.so"_s));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a module\n");
    text.close();

    for (const QString &path : { text.fileName(), home.filePath(u"missing.so"_s) }) {
        const MediaModuleLoad load = loadMediaModule(path);
        EXPECT_EQ(load.module, nullptr) << path.toStdString();
        EXPECT_FALSE(load.failure.isEmpty()) << path.toStdString();
    }
}
