// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/symbols/SymbolTable.h>

#include <QDirIterator>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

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

// Icon themes of one folder each in a temporary search path, made the process's themes while it
// lives: each theme holds the symbols it is given as squares of one colour.
class IconThemes {
public:
    IconThemes()
        : m_searchPaths(QIcon::themeSearchPaths())
        , m_themeName(QIcon::themeName())
        , m_fallbackThemeName(QIcon::fallbackThemeName())
    {
        QIcon::setThemeSearchPaths({ m_folder.path() });
    }
    ~IconThemes()
    {
        QIcon::setThemeSearchPaths(m_searchPaths);
        QIcon::setThemeName(m_themeName);
        QIcon::setFallbackThemeName(m_fallbackThemeName);
    }

    void add(const QString &theme, const QString &inherits, const QStringList &iconNames, const QColor &color)
    {
        const QString folder = m_folder.filePath(theme);
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/symbolic/actions")));
        QFile index(folder + QStringLiteral("/index.theme"));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        index.write(QStringLiteral("[Icon Theme]\nName=%1\nInherits=%2\nDirectories=symbolic/actions\n\n"
                                   "[symbolic/actions]\nSize=16\nType=Scalable\nMinSize=8\nMaxSize=512\n")
                        .arg(theme, inherits)
                        .toUtf8());
        QImage square(16, 16, QImage::Format_ARGB32);
        square.fill(color);
        for (const QString &name : iconNames)
            ASSERT_TRUE(square.save(folder + QStringLiteral("/symbolic/actions/") + name + QStringLiteral(".png")));
    }

private:
    QTemporaryDir m_folder;
    QStringList m_searchPaths;
    QString m_themeName;
    QString m_fallbackThemeName;
};

TEST(SymbolTable, TheThemeDrawsASymbolThenAdwaitaThenOurGlyph)
{
    // "hourglass", which Adwaita 43 lacks, and "play.fill", which it has, each in some of the
    // themes: what a lookup finds is told by the colour, our glyph by its own drawing.
    const QStringList names { QStringLiteral("hourglass-symbolic"), QStringLiteral("media-playback-start-symbolic") };
    IconThemes themes;
    themes.add(QStringLiteral("hicolor"), QString(), { names.first() }, Qt::green);
    themes.add(QStringLiteral("Adwaita"), QStringLiteral("hicolor"), { names.last() }, Qt::red);
    themes.add(QStringLiteral("Desktop"), QStringLiteral("hicolor"), { names.first() }, Qt::blue);
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    const struct {
        const char *theme;
        const char *symbol;
        std::optional<QColor> color; // none: our glyph
    } cases[] = {
        { "Desktop", "hourglass", QColor(Qt::blue) },
        { "Desktop", "play.fill", QColor(Qt::red) },
        { "Desktop", "pip.enter", std::nullopt },
        { "Adwaita", "play.fill", QColor(Qt::red) },
        // The rest of Adwaita's search is hicolor: a name Adwaita lacks is not looked for there.
        { "Adwaita", "hourglass", std::nullopt },
        { "hicolor", "hourglass", QColor(Qt::green) },
        { "hicolor", "play.fill", QColor(Qt::red) },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(std::string(entry.theme) + " " + entry.symbol);
        QIcon::setThemeName(QString::fromLatin1(entry.theme));
        const QString name = QString::fromLatin1(entry.symbol);
        const QImage drawn = symbolIcon(name).pixmap(16, 16).toImage();
        ASSERT_EQ(drawn.size(), QSize(16, 16));
        if (entry.color) {
            EXPECT_EQ(drawn.pixelColor(8, 8), *entry.color);
            continue;
        }
        const Symbol *symbol = findSymbol(name);
        ASSERT_NE(symbol, nullptr);
        EXPECT_EQ(drawn, QIcon(bundledGlyphPath(*symbol)).pixmap(16, 16).toImage());
    }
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
