// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/linux/InstalledBundleInfo.h>

#include <QCoreApplication>
#include <QDir>

#include <gtest/gtest.h>

TEST(InstalledBundleInfoTest, TheDataFolderIsBesideTheExecutablesFolderAndNoRecognizerVariantIsBuiltIn)
{
    const InstalledBundleInfo bundle;
    EXPECT_EQ(bundle.resourcesDirectory(),
              QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/quorvantis")));
    EXPECT_EQ(bundle.informationString(QString::fromLatin1(BundleInfo::kLocalRuntimeVariantKey)), std::nullopt);
}
