// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/model/SettingsPage.h>

#include <gtest/gtest.h>

namespace {

// Pins how pages compare and how settings pages map to their titles and symbols. Transcript pages
// are told apart by the entry they show, and equal pages must hash alike. Settings pages are
// walked in their listed order, and the title doubles as the raw value from which a page is found
// again.
TEST(ProductPage, TranscriptPagesAreEqualByTheirEntry)
{
    const ProductPage first = ProductPage::transcriptOf(QStringLiteral("rec-1"));
    const ProductPage same = ProductPage::transcriptOf(QStringLiteral("rec-1"));
    const ProductPage other = ProductPage::transcriptOf(QStringLiteral("rec-2"));
    EXPECT_EQ(first, same);
    // Equal pages with different hashes would be missed on lookup in a QHash or QSet.
    EXPECT_EQ(qHash(first), qHash(same));
    EXPECT_NE(first, other);
    EXPECT_NE(first, ProductPage(ProductPage::library));
    EXPECT_NE(other, ProductPage(ProductPage::library));
    EXPECT_EQ(ProductPage(ProductPage::help), ProductPage(ProductPage::help));
}

TEST(SettingsPage, TitlesSymbolsAndOrder)
{
    const QList<SettingsPage> panes = SettingsPage::allCases();
    // Stops the test on a wrong count, so first() and last() are not called on an empty list.
    ASSERT_EQ(panes.size(), 6);
    EXPECT_EQ(panes.first(), SettingsPage::general);
    EXPECT_EQ(panes.last(), SettingsPage::account);
    QStringList titles;
    QStringList symbols;
    for (const SettingsPage pane : panes) {
        titles.append(pane.rawValue());
        symbols.append(pane.symbol());
        EXPECT_EQ(SettingsPage::fromRawValue(pane.rawValue()), pane);
        // The hash is that of the title, so it changes along with the title.
        EXPECT_EQ(qHash(pane), qHash(pane.rawValue()));
    }
    EXPECT_EQ(titles, (QStringList { "General", "Audio", "Transcription", "Keyboard shortcuts", "Appearance", "Account" }));
    EXPECT_EQ(symbols, (QStringList { "gearshape", "mic", "text.bubble", "keyboard", "sun.max", "person.crop.circle" }));

    EXPECT_EQ(SettingsPage::fromRawValue(QStringLiteral("Keyboard shortcuts")), SettingsPage::keyboard);
    // Neither the enumerator's name nor the title in another case is accepted.
    EXPECT_EQ(SettingsPage::fromRawValue(QStringLiteral("keyboard")), std::nullopt);
    EXPECT_EQ(SettingsPage::fromRawValue(QStringLiteral("keyboard shortcuts")), std::nullopt);
}

}
