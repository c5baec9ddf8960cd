// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/PasteHistoryRules.h>
#include <QuorvantisViews/library/PasteHistorySearchIndex.h>

#include <gtest/gtest.h>

namespace PasteHistoryRulesTest {
// Berlin is one hour ahead of UTC on the March 2026 dates below, so an instant late in the UTC
// evening already falls on the next Berlin day. Passing the zone in keeps the results independent
// of the machine's own setting.
const QTimeZone berlin("Europe/Berlin");
// Expected clock texts are formatted with this same locale rather than spelled out, because the
// separator before AM or PM can vary with the locale data Qt carries.
const QLocale english(QLocale::English, QLocale::UnitedStates);

// The context comes before the bundle identifier, so a receipt with only an identifier has to pass
// `std::nullopt` for the context. `createdAt` stays at its default, since the time rules are
// tested with dates passed to them directly.
PasteReceipt receipt(const QString &id, const QString &destination, const QString &text,
                     std::optional<QString> context = std::nullopt, std::optional<QString> bundleIdentifier = std::nullopt)
{
    return PasteReceipt { .id = id, .destination = destination, .bundleIdentifier = std::move(bundleIdentifier),
                          .context = std::move(context), .text = text, .createdAt = {} };
}

// List order is kept, so comparing the result checks the order of the receipts as well as which
// ones remain.
QStringList ids(const QList<PasteReceipt> &receipts)
{
    QStringList result;
    for (const PasteReceipt &kept : receipts)
        result.append(kept.id);
    return result;
}

TEST(PasteHistoryRulesTest, FiltersByTextDestinationAndContextAsTyped)
{
    // Each receipt offers its match in a different field: "notes" by destination, "mail" by
    // context, "bundle" by its identifier alone. "empty" has an empty text and a context that is
    // present but empty, so of the searches below only the empty one keeps it.
    const PasteHistorySearchIndex index({
        receipt(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("Buy oats")),
        receipt(QStringLiteral("mail"), QStringLiteral("Mail"), QStringLiteral("Dear team"), QStringLiteral("Budget notes")),
        receipt(QStringLiteral("bundle"), QStringLiteral("Editor"), QStringLiteral("Release"), std::nullopt,
                QStringLiteral("org.example.Notes")),
        receipt(QStringLiteral("plain"), QStringLiteral("Chat"), QStringLiteral("Running late, start without me")),
        receipt(QStringLiteral("empty"), QStringLiteral("Terminal"), QString(), QString()),
    });
    // The single blank keeps "Buy oats", "Dear team" and "Running late, start without me".
    // "Release" in "Editor" and the textless "Terminal" receipt contain no blank and drop out,
    // which shows that the search is not trimmed first.
    const struct {
        QString search;
        QStringList kept;
    } cases[] = {
        { QString(), { QStringLiteral("notes"), QStringLiteral("mail"), QStringLiteral("bundle"), QStringLiteral("plain"), QStringLiteral("empty") } },
        // The destination "Notes" in lower case, and a context; never the bundle identifier.
        { QStringLiteral("notes"), { QStringLiteral("notes"), QStringLiteral("mail") } },
        { QStringLiteral("org.example"), {} },
        // Without a context: the text and the destination.
        { QStringLiteral("LATE"), { QStringLiteral("plain") } },
        { QStringLiteral("chat"), { QStringLiteral("plain") } },
        // One blank is a search, not an empty one.
        { QStringLiteral(" "), { QStringLiteral("notes"), QStringLiteral("mail"), QStringLiteral("plain") } },
        { QStringLiteral("nothing like it"), {} },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.search.toStdString());
        EXPECT_EQ(ids(index.filtered(entry.search)), entry.kept);
    }
}

// The elapsed time decides first and the calendar second. Under 60 seconds or in the future gives
// "Just now", and under an hour gives whole minutes rounded down: 119 s is 1 min, 3,599 s is 59
// min. From there the local day decides between the clock time, "Yesterday" and a full date.
TEST(PasteHistoryRulesTest, PasteTimeIsRelativeWithinTheHourThenByTheLocalCalendar)
{
    const QDateTime morning(QDate(2026, 3, 5), QTime(10, 30), berlin);
    // Two hours before this is 23:00 on 4 March in Berlin, which reads "Yesterday", while ten
    // hours before `morning` is 00:30 on the same Berlin day and reads as a clock time. The day
    // boundary counts, not the number of hours.
    const QDateTime afterMidnight(QDate(2026, 3, 5), QTime(1, 0), berlin);
    const struct {
        const char *name;
        QDateTime date;
        QDateTime now;
        QString text;
    } cases[] = {
        { "59.9 s ago", morning.addMSecs(-59900), morning, QStringLiteral("Just now") },
        { "5 s ahead", morning.addSecs(5), morning, QStringLiteral("Just now") },
        { "an hour ahead", morning.addSecs(3600), morning, QStringLiteral("Just now") },
        { "60 s ago", morning.addSecs(-60), morning, QStringLiteral("1 min ago") },
        { "119 s ago", morning.addSecs(-119), morning, QStringLiteral("1 min ago") },
        { "3,599 s ago", morning.addSecs(-3599), morning, QStringLiteral("59 min ago") },
        { "2 h ago the same day", morning.addSecs(-7200), morning, english.toString(QTime(8, 30), QLocale::ShortFormat) },
        // 23:30 UTC the day before is half past midnight in Berlin: still today there.
        { "10 h ago, yesterday in UTC", QDateTime(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc()), morning,
          english.toString(QTime(0, 30), QLocale::ShortFormat) },
        { "2 h ago across midnight", afterMidnight.addSecs(-7200), afterMidnight, QStringLiteral("Yesterday") },
        { "three days ago", morning.addDays(-3), morning, english.toString(morning.addDays(-3), QLocale::ShortFormat) },
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        // The current time is an argument, so the cases sit exactly on the limits, such as 59.9 s
        // and 60 s, without waiting for a clock.
        EXPECT_EQ(pasteTime(entry.date, entry.now, berlin, english), entry.text);
    }
    // The older date is numeric and carries its time.
    EXPECT_TRUE(pasteTime(morning.addDays(-3), morning, berlin, english).startsWith(QStringLiteral("3/2/26")));
    // Conversion to the zone moves the day along with the hour: 23:30 UTC on the 4th has to print
    // as 00:30 on the 5th.
    EXPECT_EQ(pasteDateTime(QDateTime(QDate(2026, 3, 4), QTime(23, 30), QTimeZone::utc()), berlin, english),
              english.toString(QDateTime(QDate(2026, 3, 5), QTime(0, 30), berlin), QLocale::ShortFormat));
    // Hours and minutes also where the locale's short format has seconds, as the C locale's.
    EXPECT_EQ(pasteTime(morning.addSecs(-7200), morning, berlin, QLocale::c()), QStringLiteral("08:30"));
    // The blank before 10:30 matters: a text ending in seconds, such as "10:30:00", fails the
    // check, and so would one where 10:30 were the minutes and seconds of a longer time.
    EXPECT_TRUE(pasteTime(morning.addDays(-3), morning, berlin, QLocale::c()).endsWith(QStringLiteral(" 10:30")));
    EXPECT_TRUE(pasteDateTime(morning, berlin, QLocale::c()).endsWith(QStringLiteral(" 10:30")));
}

TEST(PasteHistoryRulesTest, DestinationSymbolHelpAndIconLookup)
{
    // Names are matched exactly. A lower-case "notes" or a trailing blank in "Mail " is enough to
    // fall back to "macwindow", as does an empty name.
    const struct {
        const char *destination;
        const char *symbol;
    } symbols[] = { { "Notes", "note.text" }, { "Mail", "envelope" }, { "notes", "macwindow" }, { "Mail ", "macwindow" },
                    { "Editor", "macwindow" }, { "", "macwindow" } };
    for (const auto &entry : symbols)
        EXPECT_EQ(pasteDestinationSymbol(QString::fromUtf8(entry.destination)), QString::fromUtf8(entry.symbol)) << entry.destination;

    // A missing context and an empty one differ: without a value the help is the destination
    // alone, while an empty value still adds the dash and leaves nothing after it.
    const struct {
        std::optional<QString> context;
        QString help;
    } helps[] = {
        { std::nullopt, QStringLiteral("Mail") },
        { QStringLiteral("Inbox"), QStringLiteral("Mail \u2014 Inbox") },
        { QString(), QStringLiteral("Mail \u2014 ") },
    };
    for (const auto &entry : helps)
        EXPECT_EQ(pasteDestinationHelp(receipt(QStringLiteral("r"), QStringLiteral("Mail"), QString(), entry.context)), entry.help);

    // Only an identifier of letters, digits, dots and hyphens is ever looked up.
    const struct {
        // The refused identifiers hold a slash, a colon or an underscore. An empty identifier
        // gives no lookup either, the same result as a missing one.
        std::optional<QString> bundleIdentifier;
        std::optional<QString> lookedUp;
    } lookups[] = {
        { QStringLiteral("org.example.Editor"), QStringLiteral("org.example.Editor") },
        { QStringLiteral("vendor-tool"), QStringLiteral("vendor-tool") },
        { QStringLiteral("../x"), std::nullopt },
        { QStringLiteral("exe:/usr/bin/foo"), std::nullopt },
        { QStringLiteral("snap_app"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (const auto &entry : lookups) {
        // The "(none)" label only serves the failure trace, where it tells a missing identifier
        // from an empty one.
        SCOPED_TRACE(entry.bundleIdentifier.value_or(QStringLiteral("(none)")).toStdString());
        EXPECT_EQ(pasteIconId(receipt(QStringLiteral("r"), QStringLiteral("Editor"), QString(), std::nullopt,
                                      entry.bundleIdentifier)),
                  entry.lookedUp);
    }
}

TEST(PasteHistoryRulesTest, StatusNameAndTheClearGuard)
{
    // The expected name is put together from the presentation's own title and detail, so this
    // checks how they are joined and does not pin their wording.
    const PasteDeliveryPresentation confirmed(PasteDelivery::confirmed);
    EXPECT_EQ(pasteStatusName(confirmed), confirmed.title + QStringLiteral(". ") + confirmed.detail);

    // Clearing needs three things at once: no account transition, a captured generation, and that
    // generation still being the current one. The last case keeps 0 a valid generation, so
    // "nothing captured" must stay an empty optional and cannot be expressed as zero.
    const struct {
        bool transitioning;
        std::optional<quint64> captured;
        quint64 current;
        bool clears;
    } guards[] = {
        { false, 4, 4, true },
        { true, 4, 4, false },
        { false, std::nullopt, 4, false },
        { false, 3, 4, false },
        { false, 0, 0, true },
    };
    // The 99 stands in for a missing generation in the failure message only; no case uses it as a
    // real value.
    for (const auto &entry : guards)
        EXPECT_EQ(clearsHistory(entry.transitioning, entry.captured, entry.current), entry.clears)
            << entry.transitioning << " " << entry.captured.value_or(99) << " " << entry.current;
}
}
