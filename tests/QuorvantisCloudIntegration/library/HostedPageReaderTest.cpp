// SPDX-License-Identifier: GPL-3.0-or-later
// The paged read of the hosted Library's lists against the hosted double: the cursor it sends,
// where it stops, and how a page that does not read or a read that does not advance ends it.
#include <QuorvantisCloudIntegration/http/CloudHTTP.h>
#include <QuorvantisCloudIntegration/http/CloudHTTPFailure.h>
#include <QuorvantisCloudIntegration/library/HostedPageDecodeFailure.h>
#include <QuorvantisCloudIntegration/library/HostedPageParseError.h>
#include <QuorvantisCloudIntegration/library/HostedPageReader.h>
#include <QuorvantisCloudIntegration/library/RemotePaste.h>
#include <QuorvantisCloudIntegration/library/RemoteRecording.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <tests/QuorvantisCloudIntegration/CloudOutcome.h>
#include <tests/QuorvantisCloudIntegration/library/HostedLibraryProbe.h>
#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <gtest/gtest.h>

namespace hosted_page_reader_test {

using PageQuery = QList<std::pair<QString, QString>>;

// Runs the paged read against an in-process hosted double over TLS and judges it by both sides:
// the records or failure the caller gets, and the GET queries the double logged. The fixture
// stores dated records, starts a read through a probe that exposes the reader's page loop, and
// waits for the outcome. A page of 100 records is full and leads to another request whose cursor
// is the last record's date and id; a shorter page ends the read. The failure cases check that no
// partial list comes back and how many requests were spent.
class HostedPageReaderProbe : public HostedLibraryProbe<HostedPageReader> {
public:
    using HostedLibraryProbe::HostedLibraryProbe;
    using HostedPageReader::pages;
};

// The token is taken by value, so the coroutine frame owns it and the caller's temporary may be
// gone by the time the body runs.
QCoro::Task<HostedAccessCredential> hostedPageCredential(QString token)
{
    co_return HostedAccessCredential{.token = std::move(token), .expiresAt = {}, .wireProtocol = std::nullopt};
}

// "2026-03-01T08:15:30.250Z" minus `index` seconds, so that a later index is older.
QString hostedCursorDate(int index)
{
    return QDateTime(QDate(2026, 3, 1), QTime(8, 15, 30, 250), Qt::UTC)
        .addSecs(-index)
        .toString(Qt::ISODateWithMs);
}

// Member order matters here: the transport is built from the scheduler, and the probe from the
// double's address and the transport. Destruction runs the other way, so the probe goes before the
// transport it refers to.
class HostedPageReaderTest : public ::testing::Test {
protected:
    HostedPageReaderTest()
    {
        // The provider reads the token at each call, not when it is set, so a test that replaced
        // the member would have its new value used.
        probe.provider = [this] { return hostedPageCredential(QString::fromLatin1(token)); };
    }

    // A read of the longest Library takes a hundred requests, each on a TLS connection of its own
    // to a double that sorts all ten thousand recordings for it: about a second here, ten times
    // that on a loaded machine.
    CloudOutcome<QList<RemoteRecording>> readRecordings()
    {
        return cloudOutcomeOf(SharedTask<QList<RemoteRecording>>(
                                  probe.pages<RemoteRecording>(QStringLiteral("recordings"), QStringLiteral("recordings"))),
                              std::chrono::seconds(60));
    }

    // The path and the list's key differ for this list: the request goes to paste-history while
    // the records are expected under receipts. For recordings both words are the same.
    CloudOutcome<QList<RemotePaste>> readPasteHistory()
    {
        return cloudOutcomeOf(SharedTask<QList<RemotePaste>>(
            probe.pages<RemotePaste>(QStringLiteral("paste-history"), QStringLiteral("receipts"))));
    }

    // `count` recordings, newest first by index, with upper-case ids.
    void storeRecordings(int count)
    {
        // Ids are padded to five digits, so they sort as text in index order: index 99 gives
        // REC-00099, and the largest index used, 9999, gives REC-09999.
        for (int index = 0; index < count; ++index) {
            HostedRecordings::Recording recording;
            recording.id = QStringLiteral("REC-%1").arg(index, 5, 10, QLatin1Char('0'));
            recording.createdAt = hostedCursorDate(index);
            hosted.recordings.store(recording);
        }
    }

    // Gives the query of each GET whose path matches exactly, in the order the double logged them,
    // so a test can compare the whole sequence of cursors at once.
    QList<PageQuery> queries(const QByteArray &path)
    {
        QList<PageQuery> result;
        for (const HttpStandIn::Request &request : hosted.server().requests()) {
            if (request.method == "GET" && request.path == "/api/v1/" + path)
                result.append(request.query);
        }
        return result;
    }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    std::unique_ptr<CloudHTTPSession> transport = CloudHTTP::session(scheduler, {TestCertificates::shared().authority});
    HostedPageReaderProbe probe{APIBase(hosted.apiBase()), *transport};
    QByteArray token = hosted.broker.grantAccessToken();
};

TEST_F(HostedPageReaderTest, AnEmptyLibraryTakesOneRequestWithTheLimitAlone)
{
    const auto read = readRecordings();

    ASSERT_TRUE(read.value);
    EXPECT_TRUE(read.value->isEmpty());
    // No records is less than a full page, so no second request goes out, and the first carries
    // neither before nor beforeId.
    EXPECT_EQ(queries("recordings"), QList<PageQuery>({{{"limit", "100"}}}));
}

TEST_F(HostedPageReaderTest, AFullPageIsFollowedThroughTheLastRecordsDateAndId)
{
    // Exactly one full page: the reader cannot tell from it that the list is over, so a second
    // request is expected and brings back nothing.
    storeRecordings(100);
    // The 100th, in another zone: the cursor goes out in UTC with its milliseconds.
    HostedRecordings::Recording last = *hosted.recordings.stored(QStringLiteral("REC-00099"));
    // 10:13:51.250 at +02:00 is 08:13:51.250Z, the instant hostedCursorDate(99) gives, so the
    // record stays last and only its spelling changes. A cursor that copied the text would show
    // the offset in the query below.
    last.createdAt = QStringLiteral("2026-03-01T10:13:51.250+02:00");
    hosted.recordings.store(last);

    const auto read = readRecordings();

    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 100);
    EXPECT_EQ(read.value->first().id, "REC-00000");
    EXPECT_EQ(read.value->last().id, "REC-00099");
    EXPECT_EQ(queries("recordings"),
              QList<PageQuery>({{{"limit", "100"}},
                                {{"limit", "100"}, {"before", "2026-03-01T08:13:51.250Z"}, {"beforeId", "REC-00099"}}}));
}

TEST_F(HostedPageReaderTest, ThePasteHistoryCursorIsWhenThePasteHappened)
{
    for (int index = 0; index < 150; ++index) {
        HostedPasteHistory::Receipt receipt;
        receipt.id = QStringLiteral("paste-%1").arg(index, 3, 10, QLatin1Char('0'));
        receipt.occurredAt = hostedCursorDate(index);
        // Creation dates run opposite to the paste dates, so a cursor built from the wrong one
        // shows. For index 99 the paste date is 08:13:51.250Z, while the creation date, 901
        // seconds back, is 08:00:29.250Z.
        receipt.createdAt = hostedCursorDate(1000 - index);
        hosted.pasteHistory.store(receipt);
    }

    const auto read = readPasteHistory();

    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 150);
    // Index 100 is the first record of the second page; finding paste-100 there shows that nothing
    // was lost or repeated where the pages join.
    EXPECT_EQ(read.value->at(100).id, "paste-100");
    EXPECT_EQ(read.value->last().id, "paste-149");
    EXPECT_EQ(queries("paste-history"),
              QList<PageQuery>({{{"limit", "100"}},
                                {{"limit", "100"}, {"before", "2026-03-01T08:13:51.250Z"}, {"beforeId", "paste-099"}}}));
}

TEST_F(HostedPageReaderTest, APageThatDoesNotReadOrACursorThatDoesNotMoveEndsTheRead)
{
    enum class Ending { decodeFailure, parseError, serviceStatus };
    const struct {
        const char *name;
        std::function<void(HostedDouble &)> arrange;
        Ending ending;
        qsizetype requests;
    } cases[] = {
        {"the service ignores the cursor", [](HostedDouble &service) { service.recordings.pages.ignoresCursor = true; },
         Ending::decodeFailure, 2},
        {"the list is under another key",
         [](HostedDouble &service) { service.recordings.pages.key = QStringLiteral("receipts"); }, Ending::decodeFailure, 1},
        {"the body is not JSON", [](HostedDouble &service) { service.recordings.pages.answersNonJson = true; },
         Ending::parseError, 1},
        {"the service is unavailable",
         [](HostedDouble &service) {
             service.server().fault("GET", "/api/v1/recordings", HttpFaults::errorStatus(503, "UNAVAILABLE", HttpFault::ErrorShape::flat),
                                    HttpStandIn::FaultMatch{0, true});
         },
         Ending::serviceStatus, 1},
    };
    for (const auto &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case has its own service, so neither an arranged fault nor the request count
        // carries over to the next. Only the transport is shared.
        HostedDouble service{TestCertificates::shared().serverConfiguration};
        HostedPageReaderProbe reader{APIBase(service.apiBase()), *transport};
        const QByteArray granted = service.broker.grantAccessToken();
        reader.provider = [granted] { return hostedPageCredential(QString::fromLatin1(granted)); };
        // The page has to be full, or the reader would stop after one request and never send the
        // cursor that the first case has the service ignore.
        for (int index = 0; index < 100; ++index) {
            HostedRecordings::Recording recording;
            recording.id = QStringLiteral("rec-%1").arg(index);
            recording.createdAt = hostedCursorDate(index);
            service.recordings.store(recording);
        }
        testCase.arrange(service);

        const auto read = cloudOutcomeOf(SharedTask<QList<RemoteRecording>>(
            reader.pages<RemoteRecording>(QStringLiteral("recordings"), QStringLiteral("recordings"))));

        EXPECT_FALSE(read.value);
        // An ignored cursor is noticed on the second request, when the same page comes again. The
        // other endings take one request, so a 503 is not retried here either.
        EXPECT_EQ(service.server().count("GET", "/api/v1/recordings"), testCase.requests);
        switch (testCase.ending) {
        case Ending::decodeFailure:
            EXPECT_TRUE(read.errorAs<HostedPageDecodeFailure>());
            break;
        case Ending::parseError:
            EXPECT_TRUE(read.errorAs<HostedPageParseError>());
            break;
        case Ending::serviceStatus:
            // Asserted rather than expected, because the next line dereferences the result.
            ASSERT_TRUE(read.errorAs<CloudHTTPFailure>());
            EXPECT_EQ(read.errorAs<CloudHTTPFailure>()->status(), 503);
            break;
        }
    }
}

TEST_F(HostedPageReaderTest, APasteHistoryPageHoldingOnlyRecordingsFails)
{
    // An empty list under the wrong key must not pass for an empty history.
    hosted.pasteHistory.pages.key = QStringLiteral("recordings");

    const auto read = readPasteHistory();

    EXPECT_TRUE(read.errorAs<HostedPageDecodeFailure>());
}

TEST_F(HostedPageReaderTest, TheHundredthFullPageFailsWithoutAnotherRequest)
{
    // 10,000 recordings make 100 full pages of 100. The last is still full, so the reader has no
    // sign that the list ended, and it fails instead of returning what it has.
    storeRecordings(10'000);

    const auto read = readRecordings();

    EXPECT_TRUE(read.errorAs<HostedPageDecodeFailure>());
    EXPECT_EQ(hosted.server().count("GET", "/api/v1/recordings"), 100);
}

}
