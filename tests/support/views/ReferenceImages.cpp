// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceImages.h"

#include "ViewCapture.h"

#include <QDir>
#include <QFileInfo>

#include <cstdlib>

namespace {
// Compares a rendered image with a stored PNG and turns the outcome into a test result. A pixel
// differs when one channel is off by more than a tolerance, and an image fails when too large a
// share of its pixels differ. On failure the actual image, and a diff if the sizes agree, are
// written to the capture folder and named in the message. In update mode the image replaces the
// reference and nothing is compared.
bool differs(QRgb actual, QRgb expected)
{
    constexpr int tolerance = ImageDifference::kChannelTolerance;
    // A channel that is off by exactly the tolerance still counts as equal.
    return std::abs(qRed(actual) - qRed(expected)) > tolerance || std::abs(qGreen(actual) - qGreen(expected)) > tolerance
        || std::abs(qBlue(actual) - qBlue(expected)) > tolerance || std::abs(qAlpha(actual) - qAlpha(expected)) > tolerance;
}

bool save(const QImage &image, const QString &file)
{
    // Makes the folders on the way first, so a name with slashes in it can be saved too.
    return QDir().mkpath(QFileInfo(file).path()) && saveCapture(image, file);
}

// 32-bit pixels, compared as they are when both images have them already.
QImage comparable(const QImage &image)
{
    // Both formats store a pixel as one QRgb, which lets compareImages read the scan lines of
    // either through the same pointer type.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return image.format() == format ? image : image.convertToFormat(format);
}
}

bool ImageDifference::withinTolerance() const
{
    // Multiplying the share out avoids a division, so two images of 0 pixels pass with 0 <= 0.
    return sameSize && double(differingPixels) <= kMaximumDifferingShare * double(pixels);
}

std::string ImageDifference::description() const
{
    if (!sameSize)
        return "the sizes differ";
    // With 50 of 10000 pixels differing, the share reads 0.50 %. The check on `pixels` keeps an
    // empty image from dividing by zero.
    return QStringLiteral("%1 of %2 pixels differ by more than %3 in a channel (%4 %)")
        .arg(differingPixels)
        .arg(pixels)
        .arg(kChannelTolerance)
        .arg(pixels ? 100.0 * double(differingPixels) / double(pixels) : 0.0, 0, 'f', 2)
        .toStdString();
}

ImageDifference compareImages(const QImage &actual, const QImage &expected)
{
    ImageDifference difference;
    // Pixels of different sizes have no counterparts, so the result goes back without counts or a
    // diff.
    if (actual.size() != expected.size())
        return difference;
    difference.sameSize = true;
    // The width is widened before the multiplication: 50000 by 50000 is 2500000000, more than a
    // 32-bit int holds.
    difference.pixels = qsizetype(actual.width()) * actual.height();
    const QImage a = comparable(actual);
    const QImage e = comparable(expected);
    for (int y = 0; y < a.height(); ++y) {
        const auto *actualLine = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *expectedLine = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        // The cheap test for equal pixels comes first, so the channels are taken apart only where
        // something changed. Each differing pixel adds 1.
        for (int x = 0; x < a.width(); ++x)
            difference.differingPixels += actualLine[x] != expectedLine[x] && differs(actualLine[x], expectedLine[x]);
    }
    if (difference.withinTolerance())
        return difference;
    // Only a failure is drawn.
    difference.diff = QImage(a.size(), QImage::Format_RGB32);
    for (int y = 0; y < a.height(); ++y) {
        const auto *actualLine = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *expectedLine = reinterpret_cast<const QRgb *>(e.constScanLine(y));
        auto *diffLine = reinterpret_cast<QRgb *>(difference.diff.scanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // Fades the expected image to a pale grey, from 192 for black to 255 for white (192 +
            // 255 / 4), so that the red pixels stand out.
            const int grey = 192 + qGray(expectedLine[x]) / 4;
            diffLine[x] = differs(actualLine[x], expectedLine[x]) ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
        }
    }
    return difference;
}

ReferenceImages::ReferenceImages(QString referenceFolder, QString captureFolder, bool updates)
    : m_referenceFolder(std::move(referenceFolder))
    , m_captureFolder(std::move(captureFolder))
    , m_updates(updates)
{
}

ReferenceImages ReferenceImages::project()
{
    // The reference folder is fixed when the program is built, while the update switch is read
    // from the environment at each call. Only the exact value "1" turns it on.
    return ReferenceImages(QStringLiteral(QUORVANTIS_REFERENCES), ViewCapture::folder(),
                           qEnvironmentVariable("QUORVANTIS_UPDATE_REFERENCES") == QLatin1String("1"));
}

testing::AssertionResult ReferenceImages::matches(const QImage &image, const QString &name) const
{
    const QString reference = m_referenceFolder + u'/' + name + QStringLiteral(".png");
    // Returns before the old reference is loaded, so an update also works where none exists yet.
    if (m_updates) {
        if (!save(image, reference))
            return testing::AssertionFailure() << "cannot write the reference " << reference.toStdString();
        return testing::AssertionSuccess() << "wrote the reference " << reference.toStdString();
    }
    const QImage expected(reference);
    // A file that is missing and one that cannot be decoded both load as a null image and end
    // here.
    if (expected.isNull())
        return testing::AssertionFailure() << "no reference " << reference.toStdString()
                                           << "; write it with QUORVANTIS_UPDATE_REFERENCES=1 and look at it";
    // The order of the arguments matters: the diff is drawn over the second image, the reference.
    const ImageDifference difference = compareImages(image, expected);
    if (difference.withinTolerance())
        return testing::AssertionSuccess();
    const QString actualFile = m_captureFolder + u'/' + name + QStringLiteral("-actual.png");
    save(image, actualFile);
    auto failure = testing::AssertionFailure() << name.toStdString() << " differs from its reference: "
                                               << difference.description() << "; see " << actualFile.toStdString();
    // Images of different sizes have no diff, so the message then names the actual image alone.
    if (difference.sameSize) {
        const QString diffFile = m_captureFolder + u'/' + name + QStringLiteral("-diff.png");
        save(difference.diff, diffFile);
        failure << " and " << diffFile.toStdString();
    }
    return failure;
}

void expectMatchesReference(const QImage &image, const QString &name, std::source_location caller)
{
    const testing::AssertionResult result = ReferenceImages::project().matches(image, name);
    // Reports the failure at the caller's line instead of this one. It is not fatal, so the test
    // goes on to its next check.
    if (!result)
        ADD_FAILURE_AT(caller.file_name(), int(caller.line())) << result.message();
}
