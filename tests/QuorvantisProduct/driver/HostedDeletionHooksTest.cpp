// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

namespace {

const QString kUpper = QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E01");
const QString kLower = kUpper.toLower();

TEST_F(PublicEngineDriverTest, AHostedDeletionFindsTheEntryItMeans)
{
    struct Case {
        const char *name;
        QStringList stored;
        QString wanted;
        std::optional<QString> found;
    };
    const std::vector<Case> cases{
        {"lower case finds upper case", {QStringLiteral("other"), kUpper}, kLower, kUpper},
        {"upper case finds lower case", {kLower}, kUpper, kLower},
        {"same text", {QStringLiteral("note-1")}, QStringLiteral("note-1"), QStringLiteral("note-1")},
        {"a non-UUID matches only itself", {QStringLiteral("Note-1")}, QStringLiteral("note-1"), std::nullopt},
        {"no match", {kUpper}, QStringLiteral("6F1C3F3E-8E43-4C55-9D0B-0C8D9B7A1E02"), std::nullopt},
        {"braces are not a UUID", {kUpper}, QLatin1Char('{') + kUpper + QLatin1Char('}'), std::nullopt},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QList<RecordingItem> recordings;
        for (const QString &id : test.stored)
            recordings << entry(id, RecordingTranscriptionState::complete);
        store(recordings);
        const auto driver = makeDriver();

        EXPECT_EQ(driver->existingHostedRecordingID(test.wanted), test.found);
    }
}

TEST_F(PublicEngineDriverTest, TwoEntriesMatchingOneDeletionAreRefused)
{
    store({entry(kUpper, RecordingTranscriptionState::complete), entry(kLower, RecordingTranscriptionState::failed)});
    const auto driver = makeDriver();

    EXPECT_EQ(thrownDescription([&] { driver->existingHostedRecordingID(kUpper); }),
              QStringLiteral("The pending deletion matches multiple local recordings."));
    EXPECT_TRUE(events.empty());
}

TEST_F(PublicEngineDriverTest, ASuppressedIdDropsItsCleanUpTextAndLateWork)
{
    store({entry(QStringLiteral("P"), RecordingTranscriptionState::interrupted)});
    const auto driver = makeDriver();
    driver->applyEnhancement(QStringLiteral("P"), QStringLiteral("waiting"));
    const auto before = stamp();

    driver->suppressHostedEnhancement(QStringLiteral("P"));
    driver->suppressHostedEnhancement(QStringLiteral("not in the Library"));
    driver->applyEnhancement(QStringLiteral("P"), QStringLiteral("late"));
    driver->applyEnhancement(QStringLiteral("not in the Library"), QStringLiteral("late"));
    driver->saveTranscript(TranscriptionResult{.id = QUuid::createUuid(),
                                               .rawText = QStringLiteral("late words"),
                                               .processedText = std::nullopt,
                                               .timestamp = QDateTime::currentDateTimeUtc(),
                                               .captureID = QStringLiteral("not in the Library"),
                                               .audioURL = std::nullopt},
                           1);

    EXPECT_TRUE(driver->pendingEnhancements().isEmpty());
    EXPECT_EQ(stamp(), before);
    EXPECT_TRUE(events.empty());
}

} // namespace
