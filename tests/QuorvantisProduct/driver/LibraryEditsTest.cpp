// SPDX-License-Identifier: GPL-3.0-or-later
#include "DriverTestFixture.h"

namespace {

TEST_F(PublicEngineDriverTest, RenameStoresTheTitleAsGivenAndKeepsEveryOtherField)
{
    RecordingItem renamed = entry(QStringLiteral("A"), RecordingTranscriptionState::interrupted);
    renamed.rawText = QStringLiteral("raw");
    renamed.previousTranscripts = QStringList{QStringLiteral("older")};
    renamed.originStation = QStringLiteral("studio");
    renamed.hostedTranscriptLimit = 1800;
    const RecordingItem other = entry(QStringLiteral("B"), RecordingTranscriptionState::complete);
    for (const QString &title : {QStringLiteral("  Padded\u00A0title \u3000"), QString(), QStringLiteral("Line\nbreak \U0001F600")}) {
        SCOPED_TRACE(title.toStdString());
        store({other, renamed});
        const auto driver = makeDriver();

        EXPECT_EQ(outcome(driver->rename(QStringLiteral("A"), title)), std::nullopt);

        RecordingItem expected = renamed;
        expected.title = title;
        EXPECT_EQ(driver->recordings(), (QList<RecordingItem>{other, expected}));
        EXPECT_EQ(LibraryArchive::read(folder())->recordings, driver->recordings());
        EXPECT_TRUE(events.empty());
    }
}

TEST_F(PublicEngineDriverTest, RenamingAnUnknownRecordingIsRefusedAndWritesNothing)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    const auto before = stamp();

    EXPECT_EQ(outcome(driver->rename(QStringLiteral("a"), QStringLiteral("New"))),
              QStringLiteral("This recording is no longer available."));
    EXPECT_EQ(stamp(), before);
}

TEST_F(PublicEngineDriverTest, ARenameThatCannotBeWrittenKeepsTheOldTitle)
{
    store({entry(QStringLiteral("A"), RecordingTranscriptionState::complete)});
    const auto driver = makeDriver();
    blockWrites();

    EXPECT_ANY_THROW(waitForTask(driver->rename(QStringLiteral("A"), QStringLiteral("New"))));
    EXPECT_EQ(driver->recordings().front().title, QStringLiteral("Notes A"));
}

} // namespace
