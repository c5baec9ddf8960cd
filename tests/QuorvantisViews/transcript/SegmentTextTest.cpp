// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/transcript/SegmentText.h>

#include <tests/QuorvantisViews/DeterministicViewFixture.h>

namespace {

class SegmentTextTest : public DeterministicViewFixture {};

// The height a segment's text reckons for a width is the one the label's own layout needs, so
// that no line is cut off and no gap is left: short and long texts, words longer than the line,
// runs of white space and line breaks (shown as one space), a leading space (not shown), scripts other than Latin, at narrow
// and wide widths and in a larger font.
TEST_F(SegmentTextTest, TheReckonedHeightIsTheLabelsOwn)
{
    const QString texts[] = {
        QStringLiteral(" Hello."),
        QStringLiteral("And one more sentence of a very long dictation. ").repeated(40),
        QStringLiteral("Unbreakable") + QString(300, QLatin1Char('x')) + QStringLiteral(" tail"),
        QStringLiteral("first line\nsecond line\n\nafter an empty one"),
        QStringLiteral("日本語の文章です。").repeated(30) + QStringLiteral(" مرحبا بالعالم ").repeated(10),
        QStringLiteral("Tabs\tand  double  spaces, <b>markup</b> & entities; ") + QStringLiteral("\U0001F600 ").repeated(20),
    };
    QFont larger = QApplication::font();
    larger.setPixelSize(QFontInfo(larger).pixelSize() * 8 / 5);
    for (const QFont &font : {QApplication::font(), larger}) {
        for (const QString &text : texts) {
            SegmentText label(text);
            EXPECT_FALSE(label.plainText().startsWith(u' ') || label.plainText().contains(QStringLiteral("  ")));
            label.setFont(font);
            for (const int width : {40, 180, 433, 720, 1400}) {
                EXPECT_EQ(label.heightForWidth(width), label.QLabel::heightForWidth(width))
                    << "width " << width << ", " << QFontInfo(font).pixelSize() << " px: "
                    << text.left(30).toStdString();
            }
        }
    }
}

// Until a person uses the text, its lines are drawn from the label's own layout; after, QLabel's
// document draws them: the two are the same pixels, in light and dark text, left-to-right and
// right-to-left, wrapped at a narrow and a wide width.
TEST_F(SegmentTextTest, ItsOwnLinesAreDrawnWhereTheLabelsDocumentDrawsThem)
{
    const QString texts[] = {
        QStringLiteral("And one more sentence of a very long dictation. ").repeated(12),
        QStringLiteral("مرحبا بالعالم، هذه جملة طويلة. ").repeated(8),
        QStringLiteral("日本語の文章です。").repeated(12) + QStringLiteral(" Unbreakable") + QString(120, QLatin1Char('x')),
    };
    for (const QString &text : texts) {
        for (const int width : {180, 520}) {
            for (const QColor &color : {QColor(Qt::black), QColor(Qt::white)}) {
                SegmentText label(text);
                QPalette palette = label.palette();
                palette.setColor(label.foregroundRole(), color);
                palette.setColor(label.backgroundRole(), color == Qt::black ? Qt::white : Qt::black);
                label.setPalette(palette);
                label.resize(width, label.heightForWidth(width));
                const QImage own = label.grab().toImage();
                // A screen reader's selection hands the painting to the document; an empty one
                // then leaves nothing highlighted.
                label.setSelection(0, 1);
                label.grab();
                label.setSelection(0, 0);
                ASSERT_FALSE(label.hasSelectedText());
                const QImage documents = label.grab().toImage();
                EXPECT_EQ(own, documents) << "width " << width << ": " << text.left(20).toStdString();
            }
        }
    }
}

} // namespace
