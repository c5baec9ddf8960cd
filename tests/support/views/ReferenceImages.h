// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <source_location>

// How two images of one view differ: the pixels with a channel more than kChannelTolerance apart.
// Text drawn by another build of the font rasteriser moves a few edge pixels; a moved control
// changes whole areas.
struct ImageDifference {
    static constexpr int kChannelTolerance = 8;
    // The share of pixels that may differ, 0.5 %.
    static constexpr double kMaximumDifferingShare = 0.005;

    bool sameSize = false;
    qsizetype differingPixels = 0;
    qsizetype pixels = 0;
    // The expected image faded, with the differing pixels in red; drawn only when the difference
    // is beyond the tolerance and the sizes are equal.
    QImage diff;

    bool withinTolerance() const;
    std::string description() const;
};

ImageDifference compareImages(const QImage &actual, const QImage &expected);

// Reference images of views, kept under version control so that a changed layout shows in review
// as changed images. A reference is (re)written only when `updates` (the project's:
// QUORVANTIS_UPDATE_REFERENCES=1); otherwise a missing one fails, and a mismatch writes
// <name>-actual.png and <name>-diff.png into the capture folder and fails.
class ReferenceImages {
public:
    ReferenceImages(QString referenceFolder, QString captureFolder, bool updates);
    // tests/QuorvantisViews/references, the captures in <build>/ui-checks.
    static ReferenceImages project();

    // `name` is "<suite>/<state>-light" (or -dark), without ".png".
    testing::AssertionResult matches(const QImage &image, const QString &name) const;

private:
    QString m_referenceFolder;
    QString m_captureFolder;
    bool m_updates;
};

// A test expectation against the project's reference `name`; a failure names the caller's line.
void expectMatchesReference(const QImage &image, const QString &name,
                            std::source_location caller = std::source_location::current());
