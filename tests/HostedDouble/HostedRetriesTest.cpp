// SPDX-License-Identifier: GPL-3.0-or-later
// The double's transcription retries, by HTTP alone.
#include "Exchange.h"

#include <tests/doubles/hosted/HostedDouble.h>
#include <tests/support/FakeScheduler.h>
#include <tests/support/TestCertificates.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace hosted_retries_test {

// Sent only as part of the path, yet the attempt in the reply must name it as its recordingId.
const QString kRecording = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");
// Contains letters, so the upper-case read in the first test really spells the id differently.
const QString kAttempt = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");

class HostedRetriesTest : public ::testing::Test {
protected:
    // The path is joined to apiBase() with nothing between, so it must come without a leading
    // slash.
    Exchange send(const QByteArray &method, const QString &path, std::optional<QByteArray> body = std::nullopt)
    {
        HttpRequest request;
        request.url = QUrl(hosted.apiBase() + path);
        request.method = method;
        request.headers = {{"Authorization", "Bearer " + token}};
        // An optional rather than an empty array, so a GET or DELETE goes out with neither body
        // nor Content-Type.
        if (body) {
            request.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
            request.body = *body;
        }
        request.extraCertificateAuthorities = {TestCertificates::shared().authority};
        SharedTask<HttpReply> task(client.send(std::move(request)));
        return Exchange::of(task);
    }

    // The same title gives the same bytes, because QJsonObject keeps its keys sorted and the
    // output is compact. The tests rely on that for an exact repeat and for comparing the recorded
    // conflict. The numbers agree with each other: 48,000 bytes at 24,000 two-byte samples a
    // second are 1000 ms.
    static QByteArray admission(const QString &title)
    {
        return QJsonDocument(QJsonObject{
                                 {QStringLiteral("attemptId"), kAttempt},
                                 {QStringLiteral("sourceSHA256"), QString(64, u'a')},
                                 {QStringLiteral("sourceByteLength"), 48'000},
                                 {QStringLiteral("durationMs"), 1000.0},
                                 {QStringLiteral("title"), title},
                             })
            .toJson(QJsonDocument::Compact);
    }

    QString retries() const { return QStringLiteral("recordings/%1/transcription-retries").arg(kRecording); }

    // Members are initialised in this order: client is built from scheduler and token from
    // hosted.broker, so each source must stay declared ahead of its user.
    HostedDouble hosted{TestCertificates::shared().serverConfiguration};
    FakeScheduler scheduler;
    HttpClient client{scheduler};
    QByteArray token = hosted.broker.grantAccessToken();
};

TEST_F(HostedRetriesTest, AnAdmissionRepeatedUnderItsAttemptIdAnswersTheSameAttempt)
{
    const Exchange first = send("POST", retries(), admission(QStringLiteral("Notes")));
    ASSERT_EQ(first.status(), 200);
    const QJsonObject attempt = first.json().value(QStringLiteral("attempt")).toObject();
    EXPECT_EQ(attempt.value(QStringLiteral("attemptId")).toString(), kAttempt);
    EXPECT_EQ(attempt.value(QStringLiteral("recordingId")).toString(), kRecording);
    EXPECT_EQ(attempt.value(QStringLiteral("state")).toString(), QStringLiteral("prepared"));
    EXPECT_EQ(attempt.value(QStringLiteral("durationMs")).toDouble(), 1000.0);

    const Exchange again = send("POST", retries(), admission(QStringLiteral("Notes")));
    ASSERT_EQ(again.status(), 200);
    // Whole replies are compared, so a repeat that altered any field of the attempt would fail,
    // not just a new state.
    EXPECT_EQ(again.json(), first.json());
    EXPECT_TRUE(hosted.retries.conflictingAdmissions().isEmpty());

    // Another body under the same attempt id is answered with the attempt and recorded.
    const Exchange changed = send("POST", retries(), admission(QStringLiteral("Other")));
    EXPECT_EQ(changed.json(), first.json());
    EXPECT_EQ(hosted.retries.conflictingAdmissions(), QList<QByteArray>{admission(QStringLiteral("Other"))});
    // Every POST counts here, the identical repeat and the conflicting one included: Notes, Notes,
    // Other.
    EXPECT_EQ(hosted.retries.admissions(kRecording).size(), 3);

    // The id in the path is matched whatever its letter case, and the reply still spells it as it
    // was admitted.
    const Exchange read = send("GET", retries() + u'/' + kAttempt.toUpper());
    EXPECT_EQ(read.json(), first.json());
}

TEST_F(HostedRetriesTest, AnUnknownAttemptIsNotFound)
{
    EXPECT_EQ(send("GET", retries() + u'/' + kAttempt).status(), 404);
    // With the attempt admitted, the next 404 can only come from the recording in the path, for
    // which kAttempt serves as a second id.
    send("POST", retries(), admission(QStringLiteral("Notes")));
    // Under another recording.
    EXPECT_EQ(send("GET", QStringLiteral("recordings/%1/transcription-retries/%2").arg(kAttempt, kAttempt)).status(), 404);
    EXPECT_EQ(send("DELETE", retries() + u'/' + kAttempt).status(), 200);
    EXPECT_EQ(hosted.retries.cancels(), QList<QString>{kAttempt});
}

TEST_F(HostedRetriesTest, AFinishedStreamLeadsThroughActiveReadsToAStoredResult)
{
    hosted.retries.script.activeReads = 2;
    send("POST", retries(), admission(QStringLiteral("Notes")));
    // Reports the end of the stream directly to the double, so no WebSocket session is needed.
    hosted.retries.streamFinished(kAttempt);
    // Each call sends a GET and so uses up one of the two active reads. An extra call would shift
    // the states expected below.
    const auto state = [this] {
        return send("GET", retries() + u'/' + kAttempt).json().value(QStringLiteral("attempt")).toObject().value(QStringLiteral("state")).toString();
    };
    EXPECT_EQ(state(), QStringLiteral("active"));
    EXPECT_EQ(state(), QStringLiteral("active"));
    // The third read finds no active reads left. The whole reply is kept because the recording
    // stands beside the attempt, not inside it.
    const Exchange done = send("GET", retries() + u'/' + kAttempt);
    const QJsonObject attempt = done.json().value(QStringLiteral("attempt")).toObject();
    const QJsonObject recording = done.json().value(QStringLiteral("recording")).toObject();
    EXPECT_EQ(attempt.value(QStringLiteral("state")).toString(), QStringLiteral("completed"));
    EXPECT_EQ(attempt.value(QStringLiteral("resultRevision")), recording.value(QStringLiteral("transcriptionRevision")));
    EXPECT_EQ(recording.value(QStringLiteral("transcript")).toString(), hosted.retries.script.transcript);
    // The duration is the one given at admission, as no audio was streamed.
    EXPECT_EQ(recording.value(QStringLiteral("durationMs")).toDouble(), 1000.0);
}

} // namespace hosted_retries_test
