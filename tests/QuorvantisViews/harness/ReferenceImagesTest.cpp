// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/ViewCapture.h>

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {
// A 200 × 60 view with one button at `x`.
QImage viewWithButtonAt(int x)
{
    QWidget view;
    auto *button = new QPushButton(QStringLiteral("Record"), &view);
    // Covers rows 10 to 37, so row 20, which a test below samples, crosses the button.
    button->setGeometry(x, 10, 80, 28);
    return ViewCapture::render(view, { 200, 60 }, ColorScheme::light);
}

class ReferenceImagesTest : public DeterministicViewFixture {
protected:
    // Each call makes a new object over the same two folders, so a test can write a reference with
    // `updates` on and then compare against it with `updates` off.
    ReferenceImages references(bool updates) const
    {
        return ReferenceImages(referenceFolder.path(), captureFolder.path(), updates);
    }
    QString reference(const QString &name) const { return referenceFolder.filePath(name + QStringLiteral(".png")); }
    QString capture(const QString &name) const { return captureFolder.filePath(name + QStringLiteral(".png")); }

    // Temporary folders of each test's own: the project's references stay untouched, and both are
    // removed with the fixture.
    QTemporaryDir referenceFolder;
    QTemporaryDir captureFolder;
    // Rendered after the base fixture has been constructed, so under its settings.
    const QImage original = viewWithButtonAt(10);
};

TEST_F(ReferenceImagesTest, AMissingReferenceFailsAndIsWrittenOnlyWhenAskedFor)
{
    // The name contains a folder that does not exist yet; writing the reference has to create it.
    const auto missing = references(false).matches(original, QStringLiteral("suite/state-light"));
    EXPECT_FALSE(missing);
    EXPECT_THAT(missing.message(), testing::HasSubstr("QUORVANTIS_UPDATE_REFERENCES=1"));
    EXPECT_FALSE(QFile::exists(reference(QStringLiteral("suite/state-light"))));

    EXPECT_TRUE(references(true).matches(original, QStringLiteral("suite/state-light")));
    // PNG is lossless, so the reloaded image must equal the original pixel for pixel.
    EXPECT_EQ(QImage(reference(QStringLiteral("suite/state-light"))), original);
    EXPECT_TRUE(references(false).matches(original, QStringLiteral("suite/state-light")));
}

TEST_F(ReferenceImagesTest, AMovedButtonFailsAndLeavesTheActualAndTheDiffBesideTheCapture)
{
    // Fatal, because without a stored reference the comparison below would fail for a different
    // reason than the moved button.
    ASSERT_TRUE(references(true).matches(original, QStringLiteral("suite/state-light")));
    const QImage moved = viewWithButtonAt(40);

    const auto result = references(false).matches(moved, QStringLiteral("suite/state-light"));
    EXPECT_FALSE(result);
    EXPECT_THAT(result.message(), testing::HasSubstr("suite/state-light differs from its reference"));
    EXPECT_EQ(QImage(capture(QStringLiteral("suite/state-light-actual"))), moved);
    const QImage diff(capture(QStringLiteral("suite/state-light-diff")));
    ASSERT_EQ(diff.size(), moved.size());
    // At x = 10 the reference has the button's edge, while the moved view, whose button starts at
    // 40, has plain background there.
    EXPECT_EQ(diff.pixelColor(10, 20), QColor(255, 0, 0)) << "the button's old left edge";
    // The reference is never touched by a comparison.
    EXPECT_EQ(QImage(reference(QStringLiteral("suite/state-light"))), original);
}

TEST_F(ReferenceImagesTest, ADifferenceWithinTheToleranceMatchesAndWritesNothing)
{
    ASSERT_TRUE(references(true).matches(original, QStringLiteral("suite/state-light")));
    QImage nudged = original.copy();
    // 40 of the 200 × 60 = 12,000 pixels change, and half a percent would be 60. Each changes
    // strongly, so it is the share of pixels that lets the image pass, not the size of the
    // difference.
    for (int x = 0; x < 40; ++x)
        nudged.setPixelColor(x, 0, QColor(255, 0, 255));

    EXPECT_TRUE(references(false).matches(nudged, QStringLiteral("suite/state-light")));
    // A match leaves the capture folder without an actual image or a diff.
    EXPECT_FALSE(QFile::exists(capture(QStringLiteral("suite/state-light-actual"))));
    EXPECT_FALSE(QFile::exists(capture(QStringLiteral("suite/state-light-diff"))));
}

TEST_F(ReferenceImagesTest, TheProjectsReferencesAreWrittenOnlyWithTheEnvironmentSwitch)
{
    // The switch may be set in the environment the tests run in, so it is removed before the first
    // check.
    qunsetenv("QUORVANTIS_UPDATE_REFERENCES");
    const QString name = QStringLiteral("harness/never-written-light");
    // No reference exists under this name, so the comparison must fail. Had the first call written
    // one, the second would find it and pass, and the test would notice.
    EXPECT_FALSE(ReferenceImages::project().matches(original, name));
    // The value counts, not the mere presence of the variable: "0" leaves writing off.
    qputenv("QUORVANTIS_UPDATE_REFERENCES", "0");
    EXPECT_FALSE(ReferenceImages::project().matches(original, name));
    // The environment belongs to the whole process, so the "0" must not stay behind for later
    // tests.
    qunsetenv("QUORVANTIS_UPDATE_REFERENCES");
}
}
