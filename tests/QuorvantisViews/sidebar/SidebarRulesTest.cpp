// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/sidebar/SidebarRules.h>

#include <gtest/gtest.h>

namespace SidebarRulesTest {

// Checks the sidebar's rule functions with tables of inputs and expected results, without building
// a widget or a session. The tests loop over their rows and stream the inputs or the row's name
// into the expectation, so a failure tells which row broke. The helper turns panes into their raw
// string values, so that the settings search can be compared, order included, with plain titles.
QStringList titles(const QList<SettingsPage> &panes)
{
    QStringList titles;
    for (const SettingsPage pane : panes)
        titles.append(pane.rawValue());
    return titles;
}

TEST(SidebarRulesTest, TheSettingsSearchKeepsThePanesWhoseTitleHoldsIt)
{
    struct Case {
        QString search;
        QStringList shown;
    };
    // The rows pin a case-insensitive substring match: "AU" finds Audio, and "a" finds all six
    // because each title holds one somewhere. A search without a match gives an empty list, unlike
    // an empty search, which keeps every pane.
    const QList<Case> cases {
        { QString(), { QStringLiteral("General"), QStringLiteral("Audio"), QStringLiteral("Transcription"),
                       QStringLiteral("Keyboard shortcuts"), QStringLiteral("Appearance"), QStringLiteral("Account") } },
        { QStringLiteral("key"), { QStringLiteral("Keyboard shortcuts") } },
        { QStringLiteral("AU"), { QStringLiteral("Audio") } },
        // Inside a title, not only at its start.
        { QStringLiteral("short"), { QStringLiteral("Keyboard shortcuts") } },
        { QStringLiteral("a"), { QStringLiteral("General"), QStringLiteral("Audio"), QStringLiteral("Transcription"),
                                 QStringLiteral("Keyboard shortcuts"), QStringLiteral("Appearance"), QStringLiteral("Account") } },
        { QStringLiteral("microphone"), {} },
        // Taken as typed: a space is part of the search.
        { QStringLiteral(" general"), {} },
    };
    for (const Case &test : cases)
        EXPECT_EQ(titles(shownSettingsPanes(test.search)), test.shown) << test.search.toStdString();
}

TEST(SidebarRulesTest, SelectedNavigationRowAndCurrentRecentRowByPage)
{
    struct Case {
        const char *name;
        ProductPage page;
        QList<ProductPage::Case> selected;
        bool recordingTwoIsCurrent;
    };
    // An empty selected list means that no navigation row is lit. The id "recording-22" begins
    // with "recording-2", so the row fails if ids are compared by prefix and not as a whole.
    const QList<Case> cases {
        { "recorder", ProductPage::recorder, { ProductPage::recorder }, false },
        { "library", ProductPage::library, { ProductPage::library }, false },
        { "history", ProductPage::history, { ProductPage::history }, false },
        { "transcript", ProductPage::transcriptOf(QStringLiteral("recording-2")), {}, true },
        { "another transcript", ProductPage::transcriptOf(QStringLiteral("recording-22")), {}, false },
        { "settings", ProductPage::settings, {}, false },
        { "help", ProductPage::help, {}, false },
    };
    for (const Case &test : cases) {
        // Every page is asked about all three targets, so a row also proves that the other rows
        // stay unselected.
        for (const ProductPage::Case target : { ProductPage::recorder, ProductPage::library, ProductPage::history })
            EXPECT_EQ(isNavigationSelected(target, test.page), test.selected.contains(target)) << test.name << " " << target;
        EXPECT_EQ(isRecentCurrent(test.page, QStringLiteral("recording-2")), test.recordingTwoIsCurrent) << test.name;
    }
}

TEST(SidebarRulesTest, TheRecentRowsAreTheFirstFiveInTheSessionsOrder)
{
    QList<RecordingItem> recordings;
    // Ids run down from 7 to 1, so sorting by id would change the order and fail the comparison.
    for (int n = 7; n >= 1; --n) {
        RecordingItem recording;
        recording.id = QStringLiteral("recording-%1").arg(n);
        recordings.append(recording);
    }
    // The counts sit below, at and above the limit of five: with 7 recordings, recording-7 to
    // recording-3 remain.
    for (const qsizetype count : { 0, 1, 5, 7 }) {
        const QList<RecordingItem> recent = recentRecordings(recordings.first(count));
        EXPECT_EQ(recent, recordings.first(std::min<qsizetype>(count, 5))) << count;
    }
}

TEST(SidebarRulesTest, EscapeGoesBackUnlessTheMenuIsOpenOrTheFocusedSearchHoldsText)
{
    struct Case {
        bool profilePresented;
        bool searchFocused;
        QString search;
        bool goesBack;
    };
    // An open menu keeps Escape from going back whatever the search holds. Text blocks it only
    // while the field has focus, so "key" without focus still goes back.
    const QList<Case> cases {
        { false, false, QString(), true },
        { false, true, QString(), true },
        { false, false, QStringLiteral("key"), true },
        { false, true, QStringLiteral("key"), false },
        { true, false, QString(), false },
        { true, true, QStringLiteral("key"), false },
    };
    for (const Case &test : cases)
        EXPECT_EQ(backToAppOwnsEscape(test.profilePresented, test.searchFocused, test.search), test.goesBack)
            << test.profilePresented << test.searchFocused << test.search.toStdString();
}
}
