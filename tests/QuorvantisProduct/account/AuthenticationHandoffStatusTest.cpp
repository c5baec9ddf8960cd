// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/account/AuthenticationHandoffStatus.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

using Status = AuthenticationHandoffStatus;

// The text must be valid JSON: Qt turns broken text into an empty object, which would be refused
// for its missing phase and so hide what a case is about.
QJsonObject parsed(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// A record with all sixteen fields set, several of them to false, so a field lost in writing or
// reading shows up in the comparison. The times are seconds apart to expose swapped dates.
Status inAppAttempt()
{
    const ReferenceDate start { 786'000'000 };
    return Status {
        .operation = 7,
        .phase = Status::Phase::cancelled,
        .startedAt = start,
        .updatedAt = ReferenceDate { 786'000'012 },
        .presentationPreparedAt = ReferenceDate { 786'000'001 },
        .anchorRequestedAt = ReferenceDate { 786'000'002 },
        .startReturnedAt = ReferenceDate { 786'000'003 },
        .startAccepted = false,
        .appActive = true,
        .windowVisible = true,
        .windowMiniaturized = false,
        .windowKey = true,
        .windowMain = true,
        .windowOccluded = false,
        .cancellationOrigin = Status::CancellationOrigin::app,
        .lastCallback = Status::Callback { .operation = 7, .receivedAt = ReferenceDate { 786'000'010 },
            .ignored = false, .error = Status::BrowserError::cancelledLogin },
    };
}

TEST(AuthenticationHandoffStatus, AFreshRecordIsOnlyItsPhase)
{
    // Optional fields without a value are left out, not written as null, so just the phase
    // remains.
    const QJsonObject written = Status().toJson();
    EXPECT_EQ(written, parsed(R"({"phase": "idle"})"));
    EXPECT_EQ(Status::fromJson(written), Status());
    EXPECT_EQ(Status().toJson(Status::DateForm::iso8601), written);
}

TEST(AuthenticationHandoffStatus, EveryFieldReadsBackInBothDateForms)
{
    const Status status = inAppAttempt();
    const QJsonObject written = status.toJson();
    // One key for each field set above, the nested callback counting as one.
    EXPECT_EQ(written.size(), 16);
    EXPECT_EQ(written.value(QStringLiteral("startAccepted")), QJsonValue(false));
    EXPECT_EQ(written.value(QStringLiteral("cancellationOrigin")), QJsonValue(QStringLiteral("app")));
    EXPECT_EQ(written.value(QStringLiteral("lastCallback")).toObject().value(QStringLiteral("error")),
        QJsonValue(QStringLiteral("cancelled_login")));
    EXPECT_EQ(Status::fromJson(written), status);

    const QJsonObject iso = status.toJson(Status::DateForm::iso8601);
    // The reference date counts from the start of 2001 in UTC: 786,000,000 seconds are 9,097 days
    // and 19,200 seconds, which is 05:20 on 28 November 2025.
    EXPECT_EQ(iso.value(QStringLiteral("startedAt")), QJsonValue(QStringLiteral("2025-11-28T05:20:00Z")));
    // The reader has to be told the form the dates were written in; the default one is used for
    // the other round trip.
    EXPECT_EQ(Status::fromJson(iso, Status::DateForm::iso8601), status);

    Status accepted = Status();
    accepted.lastCallback = Status::Callback { .operation = 3, .receivedAt = ReferenceDate { 1 }, .ignored = true };
    const QJsonObject callback = accepted.toJson().value(QStringLiteral("lastCallback")).toObject();
    // A callback without an error has no "error" key. QJsonObject returns its keys sorted, hence
    // the alphabetical list.
    EXPECT_EQ(callback.keys(), (QStringList { "ignored", "operation", "receivedAt" }));
}

TEST(AuthenticationHandoffStatus, AnAbsentValueDiffersFromFalse)
{
    // Despite the variable's name, windowOccluded is false here; the other record has no value for
    // it, and the two must not compare equal.
    Status occluded = inAppAttempt();
    Status unknown = occluded;
    unknown.windowOccluded.reset();
    EXPECT_NE(occluded, unknown);
    EXPECT_FALSE(unknown.toJson().contains(QStringLiteral("windowOccluded")));
    unknown.startAccepted.reset();
    EXPECT_FALSE(unknown.toJson().contains(QStringLiteral("startAccepted")));
}

TEST(AuthenticationHandoffStatus, PhasesUseTheirRawValues)
{
    EXPECT_EQ(Status { .phase = Status::Phase::preparingPresentation }.toJson().value(QStringLiteral("phase")),
        QJsonValue(QStringLiteral("preparing_presentation")));
    EXPECT_EQ(Status { .phase = Status::Phase::callbackReceived }.toJson().value(QStringLiteral("phase")),
        QJsonValue(QStringLiteral("callback_received")));
    // The raw value is read back to its phase, and an explicit null is accepted for an optional
    // field.
    EXPECT_EQ(Status::fromJson(parsed(R"({"phase": "timed_out", "operation": null})")).phase, Status::Phase::timedOut);

    // In order: a phase not in its raw spelling, no phase, an unknown cancellation origin, a
    // negative operation, a callback without its time, and a callback with an unknown error.
    const char *refused[] {
        R"({"phase": "timedOut"})",
        R"({"operation": 1})",
        R"({"phase": "failed", "cancellationOrigin": "user"})",
        R"({"phase": "failed", "operation": -1})",
        R"({"phase": "failed", "lastCallback": {"operation": 1, "ignored": false}})",
        R"({"phase": "failed", "lastCallback": {"operation": 1, "receivedAt": 3, "ignored": false, "error": "cancelled"}})",
    };
    for (const char *text : refused)
        EXPECT_THROW(Status::fromJson(parsed(text)), JsonError) << text;
}

}
