// SPDX-License-Identifier: GPL-3.0-or-later
#include "Outbox.h"

#include "HostedIdentifier.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/JsonWriter.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <type_traits>

namespace {

// Saves the unconfirmed changes as one JSON object and restores them. encoded() streams each
// member through a writer into a byte array; decoded() parses the bytes and rebuilds the members,
// the maps through mapFromJson. Both directions share these names, so after a rename the data
// saved under the old name would read as an empty queue.
const QString kReceipts = QStringLiteral("receipts");
const QString kReceiptAdmissions = QStringLiteral("receiptAdmissions");
const QString kTitles = QStringLiteral("titles");
const QString kDeletions = QStringLiteral("deletions");
const QString kRefusedReceipts = QStringLiteral("refusedReceipts");

// QMap iterates in ascending key order, so equal maps give equal bytes. Text values go straight to
// the writer; any other value type needs its own writeJson.
template<typename Value>
void writeMap(json::Writer &writer, const QString &name, const QMap<QString, Value> &entries)
{
    writer.key(name);
    writer.beginObject();
    for (auto entry = entries.cbegin(); entry != entries.cend(); ++entry) {
        writer.key(entry.key());
        if constexpr (std::is_same_v<Value, QString>)
            writer.text(entry.value());
        else
            entry.value().writeJson(writer);
    }
    writer.endObject();
}

// The member `key` of `document` as a map, each value read by `read`, re-keyed.
template<typename Value, typename Read>
QMap<QString, Value> mapFromJson(const QJsonObject &document, const QString &key, Read read)
{
    const std::optional<QJsonObject> object = json::optionalObject(document, key);
    if (!object)
        return {};
    QMap<QString, Value> entries;
    // The reader gets the enclosing object and the member's name, the form the json::require
    // functions take.
    for (auto member = object->begin(); member != object->end(); ++member)
        entries.insert(member.key(), read(*object, member.key()));
    // Keys are normalised only after all are read, so two spellings of one identifier meet in
    // keyed() instead of one silently overwriting the other in the insert above.
    return HostedIdentifier::keyed(entries);
}

} // namespace

// The members are written in ascending order of name by hand, receiptAdmissions before receipts
// because "A" sorts before "s". A new member has to be placed by its name to keep this.
QByteArray Outbox::encoded() const
{
    // Written in one pass: the outbox is rewritten on the main thread at every change.
    QByteArray document;
    json::Writer writer([&document](QByteArrayView bytes) { document.append(bytes); });
    writer.beginObject();
    writeMap(writer, kDeletions, deletions);
    writeMap(writer, kReceiptAdmissions, receiptAdmissions);
    writer.key(kReceipts);
    writer.beginArray();
    for (const PasteReceipt &receipt : receipts)
        receipt.writeJson(writer);
    writer.endArray();
    if (!refusedReceipts.isEmpty()) {
        // A QSet has no fixed order; sorting a copy makes the same set always give the same text.
        QStringList refused(refusedReceipts.cbegin(), refusedReceipts.cend());
        refused.sort();
        writer.key(kRefusedReceipts);
        writer.beginArray();
        for (const QString &key : std::as_const(refused))
            writer.text(key);
        writer.endArray();
    }
    writeMap(writer, kTitles, titles);
    writer.endObject();
    writer.finish();
    return document;
}

// Any exception drops the partly filled outbox, so a caller gets a complete one or none.
Outbox Outbox::decoded(const QByteArray &bytes)
{
    const QJsonObject document = json::parseObject(bytes);
    Outbox outbox;
    if (const std::optional<QJsonArray> receipts = json::optionalArray(document, kReceipts)) {
        for (const QJsonObject &receipt : json::requireObjectElements(*receipts, kReceipts))
            outbox.receipts.append(PasteReceipt::fromJson(receipt));
    }
    outbox.receiptAdmissions = mapFromJson<ReceiptAdmission>(document, kReceiptAdmissions, [](const QJsonObject &object, const QString &key) {
        return ReceiptAdmission::fromJson(json::requireObject(object, key));
    });
    outbox.titles = mapFromJson<QString>(document, kTitles, [](const QJsonObject &object, const QString &key) {
        return json::requireString(object, key);
    });
    outbox.deletions = mapFromJson<DeletionIntent>(document, kDeletions, [](const QJsonObject &object, const QString &key) {
        return DeletionIntent::fromJson(json::requireObject(object, key));
    });
    if (const std::optional<QJsonArray> refused = json::optionalArray(document, kRefusedReceipts)) {
        for (const QJsonValue &key : *refused) {
            if (!key.isString())
                throw JsonError(QStringLiteral("\"%1\" holds a value that is not a text").arg(kRefusedReceipts));
            // Two spellings of one key become a single entry of the set.
            outbox.refusedReceipts.insert(HostedIdentifier::key(key.toString()));
        }
    }
    // Exactly 1000 deletions pass and 1001 throw. Code that queues deletions has to stay within
    // this, as a longer queue would be written but not read back.
    if (outbox.deletions.size() > maximumDeletions)
        throw ProductError(QStringLiteral("The pending deletion queue exceeds this app's limit."));
    return outbox;
}
