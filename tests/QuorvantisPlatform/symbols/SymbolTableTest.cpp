// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QDirIterator>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {
// Every symbol the main window, the settings and the notices draw, and those the library's
// presentation models name for a host, and the tray item's.
const char *const kViewSymbols[] = { "doc.on.clipboard", "square.and.arrow.up", "pip.enter", "ellipsis.circle",
    "sidebar.left", "hourglass", "record.circle", "record.circle.fill", "pause.fill", "pause.circle", "play.fill", "stop.fill",
    "gearshape", "mic", "text.bubble", "keyboard", "sun.max", "person.crop.circle", "person.crop.circle.badge.plus",
    "arrow.left", "arrow.down", "arrow.clockwise", "arrow.up.right.square", "waveform", "clipboard",
    "questionmark.circle", "rectangle.portrait.and.arrow.right", "gauge.with.dots.needle.33percent",
    "magnifyingglass", "xmark", "xmark.circle", "xmark.circle.fill", "checkmark", "checkmark.circle", "clock",
    "info.circle", "note.text", "envelope", "macwindow", "bubble.left", "wifi.exclamationmark",
    "exclamationmark.circle.fill", "minus.circle", "gear", "text.badge.star", "exclamationmark.triangle.fill",
    "mic.fill" };

// The icon names the installed Adwaita theme has, in any size. The theme folders are looked up in
// the data folders, since an offscreen platform gives Qt no icon search path.
QSet<QString> adwaitaIconNames()
{
    QSet<QString> names;
    for (const QString &root : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        QDirIterator files(root + QStringLiteral("/icons/Adwaita"), { QStringLiteral("*.svg"), QStringLiteral("*.png") },
            QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext())
            names.insert(QFileInfo(files.next()).completeBaseName());
    }
    return names;
}

// How many pixels of the drawing are not transparent.
int paintedPixels(const QImage &image)
{
    int painted = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    return painted;
}

TEST(SymbolTable, HoldsEverySymbolOfTheViewsOnce)
{
    QStringList expected;
    for (const char *name : kViewSymbols)
        expected.append(QString::fromLatin1(name));
    QStringList listed;
    for (const Symbol &symbol : symbolTable())
        listed.append(symbol.name);
    expected.sort();
    listed.sort();
    EXPECT_EQ(listed, expected);
}

TEST(SymbolTable, EverySymbolHasAThemeNameAndADrawnGlyph)
{
    for (const Symbol &symbol : symbolTable()) {
        SCOPED_TRACE(symbol.name.data());
        EXPECT_TRUE(symbol.themeName.endsWith(QLatin1String("-symbolic")));
        const QImage glyph = QIcon(bundledGlyphPath(symbol)).pixmap(16, 16).toImage();
        ASSERT_EQ(glyph.size(), QSize(16, 16));
        // More than a dot, less than a filled square.
        EXPECT_GT(paintedPixels(glyph), 12);
        EXPECT_LT(paintedPixels(glyph), 16 * 16);
    }
}

TEST(SymbolTable, FallbackOnlyMarksExactlyTheNamesAdwaitaLacks)
{
    const QSet<QString> adwaita = adwaitaIconNames();
    ASSERT_TRUE(adwaita.contains(QStringLiteral("media-playback-start-symbolic"))) << "adwaita-icon-theme is not installed";
    for (const Symbol &symbol : symbolTable())
        EXPECT_EQ(symbol.fallbackOnly, !adwaita.contains(symbol.themeName)) << symbol.name.data();
}

TEST(SymbolTable, AnUnknownNameGivesNoIcon)
{
#ifndef QT_NO_DEBUG
    GTEST_SKIP() << "an unknown name asserts in a debug build";
#endif
    EXPECT_EQ(findSymbol(u"play"), nullptr);
    EXPECT_TRUE(symbolIcon(u"play").isNull());
    EXPECT_FALSE(symbolIcon(u"play.fill").isNull());
}
}
