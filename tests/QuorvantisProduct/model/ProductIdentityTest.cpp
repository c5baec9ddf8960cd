// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductAttribution.h>
#include <QuorvantisProduct/model/ProductFlavor.h>
#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QLocale>
#include <QPalette>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {
// Pins the strings a product flavour yields, the production identity built on them, and the
// attribution line as plain text and as HTML. The flavour strings are compared with literals, so a
// change in how a name is put together shows up here, and the identity test checks the production
// values again through the static interface. The attribution tests pass a fixed date to keep the
// expected year still, and the HTML is measured against the plain line.
TEST(ProductFlavor, DerivesEveryIdentityStringFromTheFlavour)
{
    const ProductFlavor development = ProductFlavor::development;
    const ProductFlavor production = ProductFlavor::production;
    // Comparing lists fixes the order as well, with development first.
    EXPECT_EQ(ProductFlavor::allCases(), QList<ProductFlavor>({development, production}));
    EXPECT_EQ(ProductFlavor::current(), production);

    EXPECT_EQ(development.displayName(), u"Quorvantis Dev"_s);
    EXPECT_EQ(production.displayName(), u"Quorvantis"_s);
    EXPECT_EQ(development.bundleIdentifier(), u"com.tavro.quorvantis.dev"_s);
    EXPECT_EQ(production.bundleIdentifier(), u"com.tavro.quorvantis.app"_s);
    EXPECT_EQ(production.keychainService(), u"com.tavro.quorvantis.app.auth"_s);
    EXPECT_EQ(development.recordingShortcutName(), u"com.tavro.quorvantis.dev.toggleRecording"_s);
    EXPECT_EQ(development.callbackScheme(), u"com.quorvantis.dev"_s);
    EXPECT_EQ(production.callbackScheme(), u"com.quorvantis.app"_s);
    EXPECT_EQ(development.stateDirectory(u"/data"_s), u"/data/Quorvantis Dev"_s);

    EXPECT_EQ(production.rawValue(), u"production"_s);
    EXPECT_EQ(ProductFlavor::fromRawValue(u"development"_s), development);
    // Raw values are matched by letter case, so the capitalised form names no flavour.
    EXPECT_EQ(ProductFlavor::fromRawValue(u"Production"_s), std::nullopt);
}

TEST(ProductIdentity, IsTheProductionBuildWithItsStateInTheDataFolder)
{
    EXPECT_EQ(ProductIdentity::flavor, ProductFlavor::production);
    EXPECT_EQ(ProductIdentity::displayName(), u"Quorvantis"_s);
    EXPECT_EQ(ProductIdentity::bundleIdentifier(), u"com.tavro.quorvantis.app"_s);
    EXPECT_EQ(ProductIdentity::keychainService(), u"com.tavro.quorvantis.app.auth"_s);
    EXPECT_EQ(ProductIdentity::callbackScheme(), u"com.quorvantis.app"_s);
    // GenericDataLocation carries no application name, so the product's own folder has to be
    // appended.
    EXPECT_EQ(ProductIdentity::stateDirectory(),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Quorvantis"_s);
}

// Restores the default locale a test changed.
class LocaleGuard {
public:
    // m_saved is initialised before this body runs, so it holds the old default locale by the time
    // setDefault replaces it.
    explicit LocaleGuard(const QLocale &locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved = QLocale();
};

TEST(ProductAttribution, WritesTheGregorianYearInPlainDigitsUnderAnyLocale)
{
    // Noon in the middle of the year lies far from a year's end, so no time zone can move the date
    // out of 2026.
    const QDateTime date(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    const QString expected = u"\u00A9 2026 "_s + ProductAttribution::legalHolder()
        + u" Free software under the GNU General Public License, version 3 or later; it comes with no warranty. "_s
        + ProductAttribution::descriptor();
    // Some of these locales use other digits or are tied to other calendars; in the Thai Buddhist
    // calendar, for instance, 2026 is 2569.
    for (const char *name : {"en_US", "fa_IR", "th_TH", "ar_SA", "ja_JP"}) {
        const LocaleGuard locale { QLocale(QString::fromLatin1(name)) };
        EXPECT_EQ(ProductAttribution::line(date), expected) << name;
    }
    EXPECT_TRUE(ProductAttribution::descriptor().contains(u"Tavro"_s));
    EXPECT_TRUE(ProductIdentity::attributionLine().contains(QString::number(QDate::currentDate().year())));
}

TEST(ProductAttribution, AboutCreditsLinkTheMakersNameInTheDescriptor)
{
    const QDateTime date(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    QTextDocument document;
    // A dark window's palette: the text takes its colour, whatever the application's.
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0xf0, 0xf0, 0xf0));
    document.setHtml(ProductAttribution::aboutCredits(date, palette));
    // The markup may add or drop no visible text.
    EXPECT_EQ(document.toPlainText(), ProductAttribution::line(date));

    QString linkedText;
    QString linkTarget;
    // Walks the first text block by fragments, which are runs of one character format, so the link
    // and the text around it arrive separately.
    for (auto fragment = document.begin().begin(); !fragment.atEnd(); ++fragment) {
        const QTextCharFormat format = fragment.fragment().charFormat();
        EXPECT_EQ(format.font().pixelSize(), 13);
        if (format.isAnchor()) {
            // Gathered over the anchor fragments, so a link reaching past the maker's name would
            // make this text too long.
            linkedText += fragment.fragment().text();
            linkTarget = format.anchorHref();
        } else {
            EXPECT_EQ(format.foreground().color(), QColor(0xf0, 0xf0, 0xf0));
        }
    }
    EXPECT_EQ(linkedText, u"Tavro"_s);
    EXPECT_EQ(linkTarget, u"https://tavro.com/"_s);
    const QString plain = document.toPlainText();
    // The search starts at the last occurrence of the descriptor, so the same name earlier in the
    // line does not count; indexOf gives -1 when it finds nothing.
    EXPECT_GT(plain.indexOf(u"Tavro"_s, plain.lastIndexOf(ProductAttribution::descriptor())), 0);
}
}
