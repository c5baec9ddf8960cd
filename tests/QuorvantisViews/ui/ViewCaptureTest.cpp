// SPDX-License-Identifier: GPL-3.0-or-later
#include "../DeterministicViewFixture.h"

#include <tests/support/views/ReferenceImages.h>
#include <tests/support/views/SampleView.h>
#include <tests/support/views/SessionScenario.h>
#include <tests/support/views/ViewCapture.h>

#include <QFileInfo>
#include <QHBoxLayout>

namespace {
using ViewCaptureTest = DeterministicViewFixture;

// Checks the capture harness itself, once with a sample view that fits this size and once with a
// view that cannot. The first test reads the written files back and compares both palettes with
// references; the second expects a refusal that names the state.
const QSize kSampleSize { 480, 200 };

TEST_F(ViewCaptureTest, WritesTheSampleViewInBothPalettesAsItsReferencesShowIt)
{
    SessionScenario scenario(QStringLiteral("ready"));
    SampleView view(scenario.session(), scenario.viewContext(desktop));
    ViewCapture capture(QStringLiteral("sample"));
    ASSERT_TRUE(capture.capture(view, kSampleSize, QStringLiteral("ready")));

    for (const char *palette : { "light", "dark" }) {
        // Reads the file from disk, so a capture that was right in memory but written at another
        // size is caught.
        const QImage written(capture.pathOf(QStringLiteral("ready-%1").arg(QLatin1String(palette))) + QStringLiteral(".png"));
        EXPECT_EQ(written.size(), kSampleSize) << palette;
    }
    // Guards against a palette switch that has no effect, which would give two equal images.
    EXPECT_NE(capture.light(), capture.dark());
    expectMatchesReference(capture.light(), QStringLiteral("sample/ready-light"));
    expectMatchesReference(capture.dark(), QStringLiteral("sample/ready-dark"));
}

TEST_F(ViewCaptureTest, AViewThatLaysOutOnePixelLargerFailsNamingTheState)
{
    QWidget view;
    auto *layout = new QHBoxLayout(&view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget;
    // A fixed width of 481 inside zero margins forces the layout one pixel past the 480 asked for.
    content->setFixedSize(kSampleSize.width() + 1, 20);
    layout->addWidget(content);
    ViewCapture capture(QStringLiteral("harness"));

    const auto result = capture.capture(view, kSampleSize, QStringLiteral("too-wide"));
    EXPECT_FALSE(result);
    EXPECT_THAT(result.message(), testing::HasSubstr("state \"too-wide\" lays out at 481×200, not at the 480×200 asked for"));
    // A refused capture must leave no image behind that could pass for a result.
    EXPECT_FALSE(QFileInfo::exists(capture.pathOf(QStringLiteral("too-wide-light.png"))));
}
}
