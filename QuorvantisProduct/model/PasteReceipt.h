// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PasteSubmission.h"

#include <QuorvantisFoundation/JsonWriter.h>
#include <QuorvantisFoundation/ReferenceDate.h>

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// Whether a paste is known to have arrived.
enum class PasteDelivery { attempted, confirmed, failed };

// Every state, in this order.
QList<PasteDelivery> allPasteDeliveries();
// The raw values are the case names; they are also the state's JSON form, a bare string.
QString toString(PasteDelivery delivery);
std::optional<PasteDelivery> pasteDeliveryFromString(const QString &rawValue);
// What the paste history shows: "Paste requested", "Pasted" or "Failed".
QString title(PasteDelivery delivery);

// One entry of the paste history, as the Library file, the hosted outbox and the control interface
// keep it. Optional fields without a value are not written, and read back from a missing member or
// null.
struct PasteReceipt {
    QString id;
    std::optional<QString> recordingID {}; // the Library entry whose text was pasted
    QString destination; // display name of the destination application
    std::optional<QString> bundleIdentifier {}; // of the destination application
    std::optional<QString> context {}; // where within the destination the text went, when known
    QString text; // "" when pasted text is not retained
    ReferenceDate createdAt;
    PasteDelivery delivery = PasteDelivery::attempted;
    std::optional<PasteSubmission> submission {}; // none when no submit key was due
    std::optional<QString> originStation {}; // label of the computer that pasted
    std::optional<QUuid> originDeviceID {}; // the installation that pasted

    // A new receipt: every field as given, except the origin station, which is kept only when it is
    // a valid station label (OriginStation::validated). Reading keeps a stored label as it stands.
    static PasteReceipt make(PasteReceipt fields);

    // Throws JsonError, and writes nothing, when the date is not finite.
    QJsonObject toJson() const;
    // The same object, written straight into a large document (the Library file); throws
    // JsonError before writing a date that is not finite.
    void writeJson(json::Writer &writer) const;
    // Takes the members as stored: the origin station is not checked here.
    static PasteReceipt fromJson(const QJsonObject &object);

    bool operator==(const PasteReceipt &) const = default;
};
