// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisViews/library/PasteHistorySelection.h>

#include <tests/support/EventLoop.h>
#include <tests/support/views/SessionScenario.h>

#include <gtest/gtest.h>

namespace {
// Text and creation time are the same for all receipts made here, so two of them can differ only
// in id and destination.
PasteReceipt pasteSelectionReceipt(const QString &id, const QString &destination)
{
    return PasteReceipt::make({ .id = id,
                                .destination = destination,
                                .text = QStringLiteral("Notes"),
                                .createdAt = ReferenceDate::fromDateTime(QDateTime(QDate(2025, 1, 31), QTime(10, 0), Qt::UTC)) });
}

// The expected result is a destination rather than an id, because an id could not tell which of
// two receipts sharing it was found. No value means that nothing resolves.
struct PasteSelectionRuleCase {
    const char *name;
    bool isAccountTransitioning;
    quint64 currentGeneration;
    QList<PasteReceipt> receipts;
    std::optional<QString> resolvedDestination;
};

TEST(PasteHistorySelectionTest, ResolvesOnlyUnderItsGenerationOutsideAnAccountChange)
{
    // One constant selection serves all the cases. The flag, the generation and the list are
    // handed in with each call, so a refused case leaves nothing behind that could affect the
    // next.
    const PasteHistorySelection selection { .receiptID = QStringLiteral("r1"), .generation = 7 };
    const PasteReceipt first = pasteSelectionReceipt(QStringLiteral("r1"), QStringLiteral("Notes"));
    const PasteReceipt second = pasteSelectionReceipt(QStringLiteral("r1"), QStringLiteral("Mail"));
    const PasteReceipt other = pasteSelectionReceipt(QStringLiteral("r2"), QStringLiteral("Terminal"));
    const PasteSelectionRuleCase cases[] {
        { "listed", false, 7, { other, first }, QStringLiteral("Notes") },
        { "removed", false, 7, { other }, std::nullopt },
        { "empty list", false, 7, {}, std::nullopt },
        { "generation moved on, id listed again", false, 8, { first }, std::nullopt },
        { "during an account change", true, 7, { first }, std::nullopt },
        // The transition ended and the generation is still the selection's: it resolves again.
        { "after an account change under the same generation", false, 7, { first }, QStringLiteral("Notes") },
        { "two receipts with one id: the first in list order", false, 7, { first, second }, QStringLiteral("Notes") },
        { "id compared exactly", false, 7, { pasteSelectionReceipt(QStringLiteral("R1"), QStringLiteral("Notes")) },
          std::nullopt },
    };
    for (const PasteSelectionRuleCase &rule : cases) {
        const std::optional<PasteReceipt> resolved =
            selection.receipt(rule.isAccountTransitioning, rule.currentGeneration, rule.receipts);
        // An unresolved receipt is mapped to an empty optional first, so that "found nothing" and
        // "found the wrong one" fail through the same comparison.
        EXPECT_EQ(resolved ? std::optional(resolved->destination) : std::nullopt, rule.resolvedDestination) << rule.name;
    }
}

// Equality covers the generation as well as the id, and `identity()` writes both as generation,
// colon, id. A receipt chosen again under generation 8 therefore gets a different key from "7:r1".
TEST(PasteHistorySelectionTest, TheSameReceiptUnderTwoGenerationsIsTwoIdentities)
{
    const PasteHistorySelection seventh { .receiptID = QStringLiteral("r1"), .generation = 7 };
    const PasteHistorySelection eighth { .receiptID = QStringLiteral("r1"), .generation = 8 };
    EXPECT_NE(seventh, eighth);
    EXPECT_EQ(seventh, (PasteHistorySelection { .receiptID = QStringLiteral("r1"), .generation = 7 }));
    EXPECT_EQ(seventh.identity(), QStringLiteral("7:r1"));
    EXPECT_EQ(eighth.identity(), QStringLiteral("8:r1"));
}

TEST(PasteHistorySelectionTest, ReadsTheSessionsListGenerationAndAccountChange)
{
    SessionScenario scenario(QStringLiteral("paste-receipts"));
    ProductSession &session = scenario.session();
    ASSERT_FALSE(session.pasteReceipts().isEmpty());
    // This is a copy, so it can still be compared after the session's list has changed.
    const PasteReceipt listed = session.pasteReceipts().last();
    // The generation is read when the selection is made. It has to be the session's current one,
    // or the selection would be unresolvable from the start.
    const PasteHistorySelection selection { .receiptID = listed.id, .generation = session.libraryActionGeneration() };
    EXPECT_EQ(selection.receipt(session), listed);

    session.setIsAccountTransitioning(true);
    EXPECT_EQ(selection.receipt(session), std::nullopt);
    session.setIsAccountTransitioning(false);
    // The session moves the generation on at every change of the flag: the choice stays dead,
    // although the receipt is listed.
    ASSERT_TRUE(session.pasteReceipts().contains(listed));
    EXPECT_EQ(selection.receipt(session), std::nullopt);

    // Only the old selection is dead: a new one for the same id, made with the current generation,
    // resolves again.
    const PasteHistorySelection fresh { .receiptID = listed.id, .generation = session.libraryActionGeneration() };
    EXPECT_EQ(fresh.receipt(session), listed);
    scenario.driver().sendEvent(DriverEvent::pasteHistory({}));
    // The test waits until the list is seen to be empty before it asks again. With no receipt left
    // under that id, the selection resolves to nothing whatever the generation is.
    ASSERT_TRUE(runUntil([&] { return session.pasteReceipts().isEmpty(); }));
    EXPECT_EQ(fresh.receipt(session), std::nullopt);
}
}
