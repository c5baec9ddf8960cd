// SPDX-License-Identifier: GPL-3.0-or-later
#include <tests/support/views/ReferenceImages.h>

#include <gtest/gtest.h>

namespace {
// A 100 × 100 grey image with the first `changed` pixels (row by row) shifted by `shift` in green.
QImage shiftedImage(int changed, int shift, QSize size = { 100, 100 })
{
    // RGB32 has no alpha channel, so the images can differ in green alone.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(100, 100, 100));
    // The index runs along the rows: at width 100, index 150 is the pixel (50, 1). It must stay
    // below width × height.
    for (int index = 0; index < changed; ++index)
        image.setPixelColor(index % size.width(), index / size.width(), QColor(100, 100 + shift, 100));
    return image;
}

struct ComparisonCase {
    const char *name;
    int changed;
    int shift;
    // The size of the compared image; the expected one stays at 100 × 100.
    QSize size;
    bool within;
};

// 0.5 % of 10,000 pixels is 50.
const ComparisonCase kComparisonCases[] = {
    { "identical", 0, 0, { 100, 100 }, true },
    { "everyPixelByTheTolerance", 10000, 8, { 100, 100 }, true },
    { "everyPixelBeyondIt", 10000, 9, { 100, 100 }, false },
    { "halfAPercentBeyondIt", 50, 100, { 100, 100 }, true },
    { "onePixelMore", 51, 100, { 100, 100 }, false },
    { "anotherSize", 0, 0, { 100, 101 }, false },
};

class ImageComparison : public testing::TestWithParam<ComparisonCase> {};

TEST_P(ImageComparison, AllowsAChannelDifferenceOfEightOnHalfAPercentOfThePixels)
{
    const QImage expected = shiftedImage(0, 0);
    // A channel may differ by up to 8 without its pixel counting, so all 10,000 pixels may be off
    // by 8 but not by 9. Of the pixels that do count, 50 pass and 51 fail.
    const ImageDifference difference = compareImages(shiftedImage(GetParam().changed, GetParam().shift, GetParam().size), expected);
    EXPECT_EQ(difference.withinTolerance(), GetParam().within) << difference.description();
}

// The case names become part of the test names, where GoogleTest accepts letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Views, ImageComparison, testing::ValuesIn(kComparisonCases),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ImageComparison, TheDiffOfAFailureMarksTheDifferingPixelsInRed)
{
    // 60 pixels are more than the 50 allowed. They fill columns 0 to 59 of the first row, so (59,
    // 0) is the last one marked and (60, 0) the first one not.
    const ImageDifference failed = compareImages(shiftedImage(60, 50), shiftedImage(0, 0));
    EXPECT_EQ(failed.differingPixels, 60);
    EXPECT_EQ(failed.diff.pixelColor(59, 0), QColor(255, 0, 0));
    EXPECT_NE(failed.diff.pixelColor(60, 0), QColor(255, 0, 0));

    // Three pixels differ beyond the tolerance, but too few to fail the comparison.
    EXPECT_TRUE(compareImages(shiftedImage(3, 50), shiftedImage(0, 0)).diff.isNull()) << "a match draws no diff";
}
}
