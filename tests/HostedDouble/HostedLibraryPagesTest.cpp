// SPDX-License-Identifier: GPL-3.0-or-later
// The double's Library lists read in pages, its paste-history submissions, deletions and title
// scripts, by HTTP alone.
#include "Exchange.h"

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace hosted_library_pages_test {

// Fills the double's stores directly or over HTTP, then reads the result back through the API.
// list() covers GET requests with query parameters and can leave out the token; send() covers the
// other methods and JSON bodies, and always presents the token. ids() reduces a page to its order,
// which is what most paging checks compare.
class HostedLibraryPagesTest : public ::testing::Test {
protected:
    Exchange list(const QString &path, const QList<std::pair<QString, QString>> &query, bool withToken = true)
    {
        QUrlQuery items;
        items.setQueryItems(query);
        HttpRequest request;
        // An empty query adds no "?" either, so the double sees the bare path.
        request.url = QUrl(hosted.apiBase() + path + (query.isEmpty() ? QString() : u'?' + items.toString(QUrl::FullyEncoded)));
        // Without the token there is no Authorization field at all, which differs from sending an
        // unknown token.
        if (withToken)
            request.headers = {{"Authorization", "Bearer " + token}};
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        SharedTask<HttpReply> task(client.send(std::move(request)));
        return Exchange::of(task);
    }

    Exchange send(const QByteArray &method, const QString &path, const QByteArray &body = {})
    {
        HttpRequest request;
        request.url = QUrl(hosted.apiBase() + path);
        request.method = method;
        request.headers = {{"Authorization", "Bearer " + token}};
        // A request without a body gets no content type, as is the case for the GET and DELETE
        // calls here.
        if (!body.isEmpty()) {
            request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
            request.body = body;
        }
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        SharedTask<HttpReply> task(client.send(std::move(request)));
        return Exchange::of(task);
    }

    // An item without an id contributes an empty string, so the result has as many entries as the
    // page.
    static QStringList ids(const QJsonArray &items)
    {
        QStringList result;
        for (const QJsonValue &item : items)
            result.append(item.toObject().value(QStringLiteral("id")).toString());
        return result;
    }

    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    HttpClient client{scheduler};
    // Not const, because a test replaces it to have later requests refused.
    QByteArray token = hosted.broker.grantAccessToken();
};

TEST_F(HostedLibraryPagesTest, AHundredRecordingsFillOnePageAndTheCursorAfterTheLastFindsNoMore)
{
    for (int index = 0; index < 100; ++index) {
        HostedRecordings::Recording recording;
        // Pads to three digits, so 7 becomes "rec-007".
        recording.id = QStringLiteral("rec-%1").arg(index, 3, 10, QLatin1Char('0'));
        // Each recording is one second younger than the one before: rec-000 is from 08:00:00 and
        // rec-099 from 08:01:39. Lists run from the newest down, so rec-099 comes first.
        recording.createdAt = QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC).addSecs(index).toString(Qt::ISODate);
        hosted.recordings.store(recording);
    }

    const Exchange first = list(QStringLiteral("recordings"), {{"limit", "100"}});
    ASSERT_EQ(first.status(), 200);
    const QJsonArray page = first.json().value(QStringLiteral("recordings")).toArray();
    ASSERT_EQ(page.size(), 100);
    EXPECT_EQ(ids(page).first(), "rec-099");
    EXPECT_EQ(ids(page).last(), "rec-000");
    EXPECT_EQ(page.last().toObject().value(QStringLiteral("createdAt")), "2026-03-01T08:00:00Z");

    // The cursor is the time and id of the last item on the first page, the oldest of all. The
    // full page alone does not tell a reader that the list has ended; this empty one does.
    const Exchange second = list(QStringLiteral("recordings"),
                                 {{"limit", "100"}, {"before", "2026-03-01T08:00:00.000Z"}, {"beforeId", "rec-000"}});
    ASSERT_EQ(second.status(), 200);
    // Comparing the whole object also rules out any field beside the empty array.
    EXPECT_EQ(second.json(), QJsonObject({{"recordings", QJsonArray()}}));
}

TEST_F(HostedLibraryPagesTest, ThePasteHistoryGoesByWhenThePasteHappenedThenById)
{
    // Sorted by instant, newest first, with the higher id first on a tie. "a" and "c" are the same
    // moment written in two ways, and "d" is a millisecond earlier. "b" is 07:00 in UTC and thus
    // the oldest, though its text would sort as the latest.
    const struct {
        const char *id;
        const char *occurredAt;
    } receipts[] = {{"a", "2026-03-01T08:00:00Z"}, {"b", "2026-03-01T09:00:00+02:00"}, {"c", "2026-03-01T08:00:00.000Z"},
                    {"d", "2026-03-01T07:59:59.999Z"}};
    for (const auto &stored : receipts) {
        HostedPasteHistory::Receipt receipt;
        receipt.id = QString::fromLatin1(stored.id);
        receipt.occurredAt = QString::fromLatin1(stored.occurredAt);
        hosted.pasteHistory.store(receipt);
    }

    const Exchange first = list(QStringLiteral("paste-history"), {{"limit", "2"}});
    EXPECT_EQ(ids(first.json().value(QStringLiteral("receipts")).toArray()), QStringList({"c", "a"}));
    // The cursor names "c", and "a" shares its time but has the lower id, so it has to come next.
    // A cursor on time alone would skip it.
    const Exchange second =
        list(QStringLiteral("paste-history"), {{"limit", "2"}, {"before", "2026-03-01T08:00:00.000Z"}, {"beforeId", "c"}});
    EXPECT_EQ(ids(second.json().value(QStringLiteral("receipts")).toArray()), QStringList({"a", "d"}));
    const Exchange all = list(QStringLiteral("paste-history"), {});
    EXPECT_EQ(ids(all.json().value(QStringLiteral("receipts")).toArray()), QStringList({"c", "a", "d", "b"}));
}

TEST_F(HostedLibraryPagesTest, TheKnobsBreakThePagesAndATokenIsRequired)
{
    HostedRecordings::Recording recording;
    recording.id = QStringLiteral("rec-1");
    hosted.recordings.store(recording);
    // Points at rec-1 itself, so a list that honours the cursor has nothing left to give.
    const QList<std::pair<QString, QString>> afterIt{{"limit", "100"}, {"before", "2026-01-02T03:04:05Z"}, {"beforeId", "rec-1"}};

    EXPECT_EQ(list(QStringLiteral("recordings"), afterIt, false).status(), 401);
    EXPECT_EQ(list(QStringLiteral("recordings"), {{"before", "yesterday"}}).status(), 400);
    EXPECT_EQ(ids(list(QStringLiteral("recordings"), afterIt).json().value(QStringLiteral("recordings")).toArray()), QStringList());

    // The same request as before now returns rec-1, which shows that the cursor was what held it
    // back. The knobs set from here on add up and are not reset.
    hosted.recordings.pages.ignoresCursor = true;
    EXPECT_EQ(ids(list(QStringLiteral("recordings"), afterIt).json().value(QStringLiteral("recordings")).toArray()),
              QStringList({"rec-1"}));
    hosted.recordings.pages.key = QStringLiteral("items");
    EXPECT_TRUE(list(QStringLiteral("recordings"), {}).json().contains(QStringLiteral("items")));
    hosted.recordings.pages.answersNonJson = true;
    // The status stays 200, so a client cannot tell from it that the body is not JSON. The raw
    // body is parsed here directly, and a null document is what Qt returns on a parse error.
    const Exchange broken = list(QStringLiteral("recordings"), {});
    EXPECT_EQ(broken.status(), 200);
    EXPECT_TRUE(QJsonDocument::fromJson(broken.reply().body).isNull());
}

// The two ids differ in letter case alone and must count as one.
TEST_F(HostedLibraryPagesTest, AReceiptPostedTwiceKeepsBothBodiesUnderOneIdAndListsTheLatter)
{
    const QByteArray first = R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","text":"one","status":"attempted","occurredAt":"2026-03-04T05:06:07Z","destinationAppName":"Editor"})";
    const QByteArray second = R"({"id":"6f9619ff-8b86-d011-b42d-00c04fc964ff","text":"two","status":"confirmed","occurredAt":"2026-03-04T05:06:07Z","destinationAppName":"Editor"})";
    const Exchange accepted = send("POST", QStringLiteral("paste-history"), first);
    EXPECT_EQ(accepted.status(), 201);
    EXPECT_EQ(accepted.json().value(QStringLiteral("receipt")).toObject().value(QStringLiteral("text")), "one");
    EXPECT_EQ(send("POST", QStringLiteral("paste-history"), second).status(), 201);
    EXPECT_EQ(send("POST", QStringLiteral("paste-history"), R"({"text":"no id"})").status(), 400);

    // Both bodies are kept byte for byte in order of arrival, whereas the list below shows a
    // single receipt with the later status.
    EXPECT_EQ(hosted.pasteHistory.bodies(QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff")), QList<QByteArray>({first, second}));
    const QJsonArray listed = list(QStringLiteral("paste-history"), {}).json().value(QStringLiteral("receipts")).toArray();
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().toObject().value(QStringLiteral("status")), "confirmed");
}

TEST_F(HostedLibraryPagesTest, ATitleScriptWaitsItsPollsThenGivesItsState)
{
    // A script holds the number of polls to wait, the state during the wait, the final state and
    // the title. With 2, polls one and two say "generating" and the third and fourth "generated".
    // With 0 the first poll already says "failed", and the scripted title "Unused" does not
    // appear.
    const struct {
        const char *name;
        HostedRecordings::TitleScript script;
        QStringList states;
        QString finalTitle;
    } cases[] = {
        {"generated after two", {2, "generating", "generated", "Team sync"}, {"generating", "generating", "generated", "generated"}, "Team sync"},
        {"failed at once", {0, "pending", "failed", "Unused"}, {"failed", "failed"}, "A recording"},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        HostedRecordings::Recording recording;
        recording.id = QStringLiteral("rec-1");
        // The second case stores rec-1 anew. Its expected title "A recording" requires that
        // nothing is left of "Team sync" from the first.
        hosted.recordings.store(recording);
        hosted.recordings.scriptTitle(QStringLiteral("REC-1"), test.script);
        QStringList states;
        QString title;
        // Each GET counts as a poll, so another request for this recording inside the loop would
        // shift the states.
        for (qsizetype poll = 0; poll < test.states.size(); ++poll) {
            const QJsonObject answered = send("GET", QStringLiteral("recordings/rec-1")).json().value(QStringLiteral("recording")).toObject();
            states << answered.value(QStringLiteral("titleState")).toString();
            title = answered.value(QStringLiteral("title")).toString();
        }
        EXPECT_EQ(states, test.states);
        EXPECT_EQ(title, test.finalTitle);
    }
}

TEST_F(HostedLibraryPagesTest, DeletesRemoveARecordingOnceAReceiptInAnyCaseAndTheWholeHistory)
{
    HostedRecordings::Recording recording;
    recording.id = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
    hosted.recordings.store(recording);
    // Upper case, unlike the stored id, so the deletion has to match without regard to case.
    const QString recordingPath = QStringLiteral("recordings/6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const Exchange deleted = send("DELETE", recordingPath);
    EXPECT_EQ(deleted.status(), 204);
    EXPECT_TRUE(deleted.reply().body.isEmpty());
    EXPECT_FALSE(hosted.recordings.stored(recording.id));
    // Repeating the deletion yields 404, so a client that retries must expect it.
    EXPECT_EQ(send("DELETE", recordingPath).status(), 404);

    for (const char *id : {"6f9619ff-8b86-d011-b42d-00c04fc964ff", "kept", "also kept"}) {
        HostedPasteHistory::Receipt receipt;
        receipt.id = QLatin1String(id);
        hosted.pasteHistory.store(receipt);
    }
    EXPECT_EQ(send("DELETE", QStringLiteral("paste-history/6F9619FF-8B86-D011-B42D-00C04FC964FF")).status(), 204);
    EXPECT_EQ(send("DELETE", QStringLiteral("paste-history/unknown")).status(), 404);
    // No time is set on these receipts, and the expected order is by id from high to low, with
    // "kept" before "also kept".
    EXPECT_EQ(ids(list(QStringLiteral("paste-history"), {}).json().value(QStringLiteral("receipts")).toArray()),
              (QStringList{QStringLiteral("kept"), QStringLiteral("also kept")}));
    // The id contains a space, so the double must decode the path before it looks the receipt up.
    EXPECT_EQ(send("DELETE", QStringLiteral("paste-history/also%20kept")).status(), 204);

    // One receipt is still stored at this point, so the empty list afterwards shows that the whole
    // history was cleared.
    EXPECT_EQ(send("DELETE", QStringLiteral("paste-history")).status(), 204);
    EXPECT_TRUE(list(QStringLiteral("paste-history"), {}).json().value(QStringLiteral("receipts")).toArray().isEmpty());
    // send() reads the member on each call, so the next request carries the unknown token. This
    // has to stay last, as later requests would be refused as well.
    token = "unknown";
    EXPECT_EQ(send("DELETE", QStringLiteral("paste-history")).status(), 401);
}

}
