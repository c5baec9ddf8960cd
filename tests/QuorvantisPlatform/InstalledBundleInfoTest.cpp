// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/InstalledBundleInfo.h>

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

// Checks the folders that InstalledBundleInfo derives from the place of the running executable,
// and that a missing value or helper folder is reported as nullopt.
TEST(InstalledBundleInfoTest, TheDataFolderIsBesideTheExecutablesFolderAndNoRecognizerVariantIsBuiltIn)
{
    const InstalledBundleInfo bundle;
    // The expected path goes through cleanPath, which resolves the "/.." step, so the folder must
    // be returned in that normalized form.
    EXPECT_EQ(bundle.resourcesDirectory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quorvantis")));
    EXPECT_EQ(bundle.informationString(QString::fromLatin1(BundleInfo::kLocalRuntimeVariantKey)), std::nullopt);
}

TEST(InstalledBundleInfoTest, AHelperFolderThatIsNotThereIsNone)
{
    // The tests are not installed: nothing is beside their folder.
    ASSERT_FALSE(QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../libexec/quorvantis")).exists());
    EXPECT_EQ(InstalledBundleInfo().helperDirectory(), std::nullopt);
}
