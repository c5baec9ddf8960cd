// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteReceipt.h"

#include "OriginStation.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/Uuid.h>

namespace {
// Converts paste receipts to and from JSON and gives each delivery state its texts. One raw value
// table serves both directions of the state, and one set of key constants is shared by the two
// writers and the reader, so a receipt written either way reads back through fromJson(). New
// receipts pass through make(), where the station label is checked; stored ones skip that check.
// toJson() and writeJson() must be changed together, since they describe the same object.
constexpr RawValueTable<PasteDelivery, 3> kDeliveries { {
    { PasteDelivery::attempted, "attempted" },
    { PasteDelivery::confirmed, "confirmed" },
    { PasteDelivery::failed, "failed" },
} };

// These values are the stored member names. Changing one makes earlier receipts fail to read if
// the member is required, or lose its value if it is optional.
const QString kPasteReceiptId = QStringLiteral("id");
const QString kRecordingID = QStringLiteral("recordingID");
const QString kDestination = QStringLiteral("destination");
const QString kBundleIdentifier = QStringLiteral("bundleIdentifier");
const QString kContext = QStringLiteral("context");
const QString kText = QStringLiteral("text");
const QString kCreatedAt = QStringLiteral("createdAt");
const QString kDelivery = QStringLiteral("delivery");
const QString kSubmission = QStringLiteral("submission");
const QString kOriginStation = QStringLiteral("originStation");
const QString kOriginDeviceID = QStringLiteral("originDeviceID");
}

QList<PasteDelivery> allPasteDeliveries()
{
    return casesOf(kDeliveries);
}

QString toString(PasteDelivery delivery)
{
    return rawValueOf(kDeliveries, delivery);
}

std::optional<PasteDelivery> pasteDeliveryFromString(const QString &rawValue)
{
    return valueOfRaw(kDeliveries, rawValue);
}

QString title(PasteDelivery delivery)
{
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a state is added.
    switch (delivery) {
    case PasteDelivery::attempted:
        return QStringLiteral("Paste requested");
    case PasteDelivery::confirmed:
        return QStringLiteral("Pasted");
    case PasteDelivery::failed:
        return QStringLiteral("Failed");
    }
    // Control gets here only with a value outside the enum. The macro declares that impossible, so
    // reaching it is undefined behaviour, not an empty title.
    Q_UNREACHABLE();
    return {};
}

PasteReceipt PasteReceipt::make(PasteReceipt fields)
{
    // `fields` is a copy, so the caller's receipt keeps its label. A label with a space in it,
    // such as "my pc", breaks the label rule and leaves the new receipt without a station.
    fields.originStation = OriginStation::validated(fields.originStation);
    return fields;
}

QJsonObject PasteReceipt::toJson() const
{
    // Members without which fromJson() refuses a receipt. Their order here is free, because
    // QJsonObject keeps its keys sorted.
    QJsonObject object {
        { kPasteReceiptId, id },
        { kDestination, destination },
        { kText, text },
        { kCreatedAt, json::referenceDateValue(createdAt) },
        { kDelivery, toString(delivery) },
    };
    // An optional without a value adds no key at all, here and below; null is never written for
    // it.
    if (recordingID)
        object.insert(kRecordingID, *recordingID);
    if (bundleIdentifier)
        object.insert(kBundleIdentifier, *bundleIdentifier);
    if (context)
        object.insert(kContext, *context);
    if (submission)
        object.insert(kSubmission, submission->toJson());
    if (originStation)
        object.insert(kOriginStation, *originStation);
    if (originDeviceID)
        object.insert(kOriginDeviceID, uuidText(*originDeviceID));
    return object;
}

void PasteReceipt::writeJson(json::Writer &writer) const
{
    // The date is checked before the first write. If the check came after beginObject(), a date
    // that is not finite would throw with half an object already in the surrounding document.
    const double checkedCreatedAt = json::referenceDateNumber(createdAt);
    // Writes key and value together or neither, so a key can't be left without its value.
    const auto optionalMember = [&writer](const QString &key, const std::optional<QString> &value) {
        if (value) {
            writer.key(key);
            writer.text(*value);
        }
    };

    // The members in Qt's order, sorted by name, as toJson() gives them.
    writer.beginObject();
    optionalMember(kBundleIdentifier, bundleIdentifier);
    optionalMember(kContext, context);
    writer.key(kCreatedAt);
    writer.number(checkedCreatedAt);
    writer.key(kDelivery);
    writer.text(toString(delivery));
    writer.key(kDestination);
    writer.text(destination);
    writer.key(kPasteReceiptId);
    writer.text(id);
    // `originDeviceID` comes before `originStation` because "D" sorts before "S". A new member
    // belongs at its sorted place too, or this output would no longer match the order of toJson().
    if (originDeviceID) {
        writer.key(kOriginDeviceID);
        writer.text(uuidText(*originDeviceID));
    }
    optionalMember(kOriginStation, originStation);
    optionalMember(kRecordingID, recordingID);
    if (submission) {
        // The key goes first, then the submission writes its own object as the value.
        writer.key(kSubmission);
        submission->writeJson(writer);
    }
    writer.key(kText);
    writer.text(text);
    writer.endObject();
}

PasteReceipt PasteReceipt::fromJson(const QJsonObject &object)
{
    // Decoded ahead of the other members; it stays empty when the receipt holds no submission.
    std::optional<PasteSubmission> submission;
    if (const std::optional<QJsonObject> stored = json::optionalObject(object, kSubmission))
        submission = PasteSubmission::fromJson(*stored);

    // Designated initialisers have to follow the order in which the struct declares its fields, so
    // reordering the fields means reordering this list.
    return PasteReceipt {
        .id = json::requireString(object, kPasteReceiptId),
        .recordingID = json::optionalString(object, kRecordingID),
        .destination = json::requireString(object, kDestination),
        .bundleIdentifier = json::optionalString(object, kBundleIdentifier),
        .context = json::optionalString(object, kContext),
        .text = json::requireString(object, kText),
        .createdAt = json::requireReferenceDate(object, kCreatedAt),
        .delivery = json::requireCase(object, kDelivery, kDeliveries),
        .submission = submission,
        .originStation = json::optionalString(object, kOriginStation),
        .originDeviceID = json::optionalUuid(object, kOriginDeviceID),
    };
}
