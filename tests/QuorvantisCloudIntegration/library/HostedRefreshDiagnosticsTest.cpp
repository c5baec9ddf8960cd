// SPDX-License-Identifier: GPL-3.0-or-later
// What a refresh that fails in one of its stages reports: the stage, the kind of failure, the HTTP
// status and the service's code, with the stages after it left undone.
#include "HostedRefreshFixture.h"

#include <QDir>

namespace hosted_refresh_diagnostics_test {

// Declared ahead because the two types need each other: a case's `prepare` takes the fixture by
// reference, and the fixture's parameter type is the case.
class HostedRefreshDiagnosticsTest;

// One row of the table. The two flags tell how far the refresh came: both false when the outbox
// stage fails, the first alone true when the recordings fail, both true for later stages.
struct DiagnosticCase {
    const char *name;
    // Sets the service and the Library folder up before the driver is made.
    std::function<void(HostedRefreshDiagnosticsTest &)> prepare;
    // The whole text of the ending: stage, kind, then for an HTTP failure the status and, where
    // one is reported, the code, as in "recordings_fetch http 401 invalid_token".
    QString ending;
    bool readsRecordings;
    bool readsPasteHistory;
};

// The helpers are public because the lambdas of the case table, which are no members, call them.
class HostedRefreshDiagnosticsTest : public HostedRefreshFixture, public ::testing::WithParamInterface<DiagnosticCase> {
public:
    void refuseRecordings(int status, const QByteArray &code)
    {
        hosted.server().fault("GET", recordingsPath, HttpFaults::errorStatus(status, code, HttpFault::ErrorShape::flat));
    }
    void refusePasteHistory(int status)
    {
        hosted.server().fault("GET", pasteHistoryPath, HttpFaults::errorStatus(status, "", HttpFault::ErrorShape::flat));
    }
    // Keeps the id the test body has already stored, so the date is what sets this recording
    // apart.
    void storeRecordingDated(const QString &date)
    {
        HostedRecordings::Recording recording = remoteRecording();
        recording.createdAt = date;
        hosted.recordings.store(recording);
    }
    void storeReceiptDated(const QString &date)
    {
        HostedPasteHistory::Receipt receipt;
        receipt.id = QLatin1String(otherId);
        receipt.occurredAt = date;
        hosted.pasteHistory.store(receipt);
    }
    // A page that is no JSON at all ends as `local_io`, while a page with an unreadable date ends
    // as `decode`.
    void answerRecordingsWithoutJson() { hosted.recordings.pages.answersNonJson = true; }
    // A folder where library.json goes, after `core` has read the Library.
    void plantFolderForTheLibrary() { ASSERT_TRUE(QDir().mkpath(LibraryArchive::filePath(folder))); }
    // `storeLibrary` also replaces `core`, so the driver made afterwards starts with the unsaved
    // recording in its Library.
    void holdAnUnsavedRecording()
    {
        RecordingItem unsaved = savedRecording(QLatin1String(upperId));
        unsaved.isSaved = false;
        storeLibrary({unsaved});
    }
    // A paste receipt waits in the outbox and the service refuses it.
    void failTheOutboxDrain()
    {
        // The outbox is sent before either list is read, so this failure leaves both lists
        // unrequested.
        writeOutbox(Outbox{.receipts = {PasteReceipt{.id = QLatin1String(otherId), .destination = QStringLiteral("Editor"),
                                                     .text = QStringLiteral("pasted"), .createdAt = {}}},
                           .receiptAdmissions = {},
                           .titles = {},
                           .deletions = {},
                           .refusedReceipts = {}});
        // The refused request is a POST to the path the history is read from; the test counts GET
        // alone, so it does not pass for a read.
        hosted.server().fault("POST", pasteHistoryPath, HttpFaults::errorStatus(500, "", HttpFault::ErrorShape::flat));
    }
};

TEST_P(HostedRefreshDiagnosticsTest, AFailedStageIsReportedWithItsDiagnosticAndEndsTheRefresh)
{
    const DiagnosticCase &test = GetParam();
    hosted.recordings.store(remoteRecording());
    // Has to come before `makeDriver`, which takes whatever `core` is current and reads the
    // folder; a row may replace both the Library and the outbox file.
    test.prepare(*this);
    const auto driver = makeDriver();

    EXPECT_EQ(ending(refreshing(*driver)), test.ending);
    EXPECT_EQ(requested("GET", recordingsPath) > 0, test.readsRecordings);
    EXPECT_EQ(requested("GET", pasteHistoryPath) > 0, test.readsPasteHistory);
    // A merge whose store failed was published at once, then taken back; no other stage publishes it.
    const auto libraries = sent<DriverEvent::Library>();
    // Comparing with a `std::string` compares the characters; two `const char *` would compare
    // addresses.
    EXPECT_EQ(published(QLatin1String(remoteId)), test.name == std::string("LibraryNotWritable"));
    // Whatever was published on the way, the last Library sent must lack the remote recording. A
    // refresh that sent no Library passes too.
    EXPECT_FALSE(!libraries.empty()
                 && std::any_of(libraries.back().first.recordings.cbegin(), libraries.back().first.recordings.cend(),
                                [](const RecordingItem &item) { return HostedIdentifier::key(item.id) == QLatin1String(remoteId); }));
    expectNoRefreshLeft(*driver);
}

// The service's code reaches the ending in the first row alone: `Invalid_Token` and `UNAVAILABLE`
// leave just the status.
const std::vector<DiagnosticCase> kDiagnosticCases{
    {"InvalidToken", [](HostedRefreshDiagnosticsTest &test) { test.refuseRecordings(401, "invalid_token"); },
     QStringLiteral("recordings_fetch http 401 invalid_token"), true, false},
    {"CodeOfAnotherCase", [](HostedRefreshDiagnosticsTest &test) { test.refuseRecordings(401, "Invalid_Token"); },
     QStringLiteral("recordings_fetch http 401"), true, false},
    {"ServiceUnavailable", [](HostedRefreshDiagnosticsTest &test) { test.refuseRecordings(503, "UNAVAILABLE"); },
     QStringLiteral("recordings_fetch http 503"), true, false},
    {"RecordingDateOfNoRule", [](HostedRefreshDiagnosticsTest &test) { test.storeRecordingDated(QStringLiteral("2026-01-02 03:04")); },
     QStringLiteral("recordings_fetch decode"), true, false},
    {"PageNotJson", [](HostedRefreshDiagnosticsTest &test) { test.answerRecordingsWithoutJson(); },
     QStringLiteral("recordings_fetch local_io"), true, false},
    {"PasteHistoryRefused", [](HostedRefreshDiagnosticsTest &test) { test.refusePasteHistory(502); },
     QStringLiteral("paste_history_fetch http 502"), true, true},
    {"ReceiptDateOfNoRule", [](HostedRefreshDiagnosticsTest &test) { test.storeReceiptDated(QStringLiteral("yesterday")); },
     QStringLiteral("paste_history_fetch decode"), true, true},
    {"OutboxDrainRefused", [](HostedRefreshDiagnosticsTest &test) { test.failTheOutboxDrain(); },
     QStringLiteral("outbox_sync http 500"), false, false},
    {"LibraryNotWritable", [](HostedRefreshDiagnosticsTest &test) { test.plantFolderForTheLibrary(); },
     QStringLiteral("local_persistence local_io"), true, true},
    {"UnsavedRecordingHeld", [](HostedRefreshDiagnosticsTest &test) { test.holdAnUnsavedRecording(); },
     QStringLiteral("local_persistence unknown"), true, true},
};

// Row names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Stages, HostedRefreshDiagnosticsTest, ::testing::ValuesIn(kDiagnosticCases),
                         [](const ::testing::TestParamInfo<DiagnosticCase> &info) { return std::string(info.param.name); });

} // namespace hosted_refresh_diagnostics_test
