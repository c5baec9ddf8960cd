// SPDX-License-Identifier: GPL-3.0-or-later
#include "AuthenticationHandoffStatus.h"

#include <QuorvantisFoundation/Iso8601.h>
#include <QuorvantisFoundation/Json.h>

namespace {

using Status = AuthenticationHandoffStatus;
using DateForm = Status::DateForm;

// Converts the sign-in record to a JSON object and back, using one set of key constants so that
// both directions agree on the names. The caller's date form is handed down to each date,
// including the one inside the nested callback, so a record must be read with the form it was
// written in. Absent members are left out on writing and come back as empty optionals. Nothing is
// caught on reading, so one bad member rejects the whole record.
const QString kOperation = QStringLiteral("operation");
const QString kPhase = QStringLiteral("phase");
const QString kStartedAt = QStringLiteral("startedAt");
const QString kUpdatedAt = QStringLiteral("updatedAt");
const QString kPresentationPreparedAt = QStringLiteral("presentationPreparedAt");
const QString kAnchorRequestedAt = QStringLiteral("anchorRequestedAt");
const QString kStartReturnedAt = QStringLiteral("startReturnedAt");
const QString kStartAccepted = QStringLiteral("startAccepted");
const QString kAppActive = QStringLiteral("appActive");
const QString kWindowVisible = QStringLiteral("windowVisible");
const QString kWindowMiniaturized = QStringLiteral("windowMiniaturized");
const QString kWindowKey = QStringLiteral("windowKey");
const QString kWindowMain = QStringLiteral("windowMain");
const QString kWindowOccluded = QStringLiteral("windowOccluded");
const QString kCancellationOrigin = QStringLiteral("cancellationOrigin");
const QString kLastCallback = QStringLiteral("lastCallback");
const QString kReceivedAt = QStringLiteral("receivedAt");
const QString kIgnored = QStringLiteral("ignored");
const QString kError = QStringLiteral("error");

// The ISO form drops the fraction of a second, so a record written that way and read back need not
// equal the one it came from.
QJsonValue dateValue(ReferenceDate date, DateForm form)
{
    if (form == DateForm::iso8601)
        return formatIso8601(date.toDateTime(), FractionalSeconds::Without);
    return json::referenceDateValue(date);
}

ReferenceDate requireDate(const QJsonObject &object, const QString &key, DateForm form)
{
    if (form == DateForm::iso8601)
        return ReferenceDate::fromDateTime(json::requireDate(object, key));
    return json::requireReferenceDate(object, key);
}

// Only a missing or null member counts as absent. Anything else goes through `requireDate`, so a
// malformed date is an error and does not pass for a step that was never reached.
std::optional<ReferenceDate> optionalDate(const QJsonObject &object, const QString &key, DateForm form)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return requireDate(object, key, form);
}

// Attempt numbers are unsigned here but are read from JSON as signed integers. Without the check,
// -1 would convert to 18446744073709551615 and look like a real attempt.
quint64 operationNumber(qint64 number)
{
    if (number < 0)
        throw JsonError(QStringLiteral("\"%1\" is negative").arg(kOperation));
    return quint64(number);
}

// Tests whether the optional holds a value, not the value itself: a flag that holds false is still
// written, which keeps "not visible" apart from "not recorded".
template<typename Value>
void insertIfPresent(QJsonObject &object, const QString &key, const std::optional<Value> &value)
{
    if (value)
        object.insert(key, *value);
}

void insertDate(QJsonObject &object, const QString &key, const std::optional<ReferenceDate> &date, DateForm form)
{
    if (date)
        object.insert(key, dateValue(*date, form));
}

QJsonObject callbackJson(const Status::Callback &callback, DateForm form)
{
    // QJsonValue has no constructor for unsigned 64-bit numbers, hence the double. It is exact up
    // to 2^53; beyond that, neighbouring attempt numbers could become the same.
    QJsonObject object {
        { kOperation, double(callback.operation) },
        { kReceivedAt, dateValue(callback.receivedAt, form) },
        { kIgnored, callback.ignored },
    };
    // A callback that carried a result has no error, and its object then has no such key;
    // `callbackFromJson` reads that back as an empty optional.
    if (callback.error)
        object.insert(kError, rawValueOf(kBrowserErrorRawValues, *callback.error));
    return object;
}

Status::Callback callbackFromJson(const QJsonObject &object, DateForm form)
{
    return Status::Callback {
        .operation = operationNumber(json::requireInteger(object, kOperation)),
        .receivedAt = requireDate(object, kReceivedAt, form),
        .ignored = json::requireBool(object, kIgnored),
        .error = json::optionalCase(object, kError, kBrowserErrorRawValues),
    };
}

}

QJsonObject AuthenticationHandoffStatus::toJson(DateForm dates) const
{
    QJsonObject object { { kPhase, rawValueOf(kAuthenticationHandoffPhaseRawValues, phase) } };
    if (operation)
        object.insert(kOperation, double(*operation));
    insertDate(object, kStartedAt, startedAt, dates);
    insertDate(object, kUpdatedAt, updatedAt, dates);
    insertDate(object, kPresentationPreparedAt, presentationPreparedAt, dates);
    insertDate(object, kAnchorRequestedAt, anchorRequestedAt, dates);
    insertDate(object, kStartReturnedAt, startReturnedAt, dates);
    insertIfPresent(object, kStartAccepted, startAccepted);
    insertIfPresent(object, kAppActive, appActive);
    insertIfPresent(object, kWindowVisible, windowVisible);
    insertIfPresent(object, kWindowMiniaturized, windowMiniaturized);
    insertIfPresent(object, kWindowKey, windowKey);
    insertIfPresent(object, kWindowMain, windowMain);
    insertIfPresent(object, kWindowOccluded, windowOccluded);
    if (cancellationOrigin)
        object.insert(kCancellationOrigin, rawValueOf(kCancellationOriginRawValues, *cancellationOrigin));
    if (lastCallback)
        object.insert(kLastCallback, callbackJson(*lastCallback, dates));
    return object;
}

AuthenticationHandoffStatus AuthenticationHandoffStatus::fromJson(const QJsonObject &object, DateForm dates)
{
    // Designated initialisers have to follow the declaration order of the members. `operation` is
    // only a placeholder here, and `lastCallback` keeps its empty default; both need a conversion
    // of their own and are filled in below.
    AuthenticationHandoffStatus status {
        .operation = std::nullopt,
        .phase = json::requireCase(object, kPhase, kAuthenticationHandoffPhaseRawValues),
        .startedAt = optionalDate(object, kStartedAt, dates),
        .updatedAt = optionalDate(object, kUpdatedAt, dates),
        .presentationPreparedAt = optionalDate(object, kPresentationPreparedAt, dates),
        .anchorRequestedAt = optionalDate(object, kAnchorRequestedAt, dates),
        .startReturnedAt = optionalDate(object, kStartReturnedAt, dates),
        .startAccepted = json::optionalBool(object, kStartAccepted),
        .appActive = json::optionalBool(object, kAppActive),
        .windowVisible = json::optionalBool(object, kWindowVisible),
        .windowMiniaturized = json::optionalBool(object, kWindowMiniaturized),
        .windowKey = json::optionalBool(object, kWindowKey),
        .windowMain = json::optionalBool(object, kWindowMain),
        .windowOccluded = json::optionalBool(object, kWindowOccluded),
        .cancellationOrigin = json::optionalCase(object, kCancellationOrigin, kCancellationOriginRawValues),
    };
    // The condition tests for presence, so attempt 0 is kept. A negative number throws instead of
    // being treated as absent.
    if (const std::optional<qint64> operation = json::optionalInteger(object, kOperation))
        status.operation = operationNumber(*operation);
    // The callback as a whole is optional, but once present it must be complete: a callback
    // without `ignored`, for example, fails the entire record.
    if (const std::optional<QJsonObject> callback = json::optionalObject(object, kLastCallback))
        status.lastCallback = callbackFromJson(*callback, dates);
    return status;
}
