// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/JsonWriter.h>

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <optional>

// The first submission of one queued paste receipt, saved before its request goes out, so that
// every later submission sends the same body. Its device key is "originDeviceId", with a small d,
// unlike the receipt's own "originDeviceID".
struct ReceiptAdmission {
    std::optional<QString> originStation {};
    std::optional<QUuid> originDeviceId {};
    QString bodySHA256; // 64 lower-case hexadecimal digits

    // Optional members without a value are left out; the UUID is written in upper case.
    void writeJson(json::Writer &writer) const;
    // Throws JsonError; null reads as a missing member and the UUID in either case.
    static ReceiptAdmission fromJson(const QJsonObject &object);

    bool operator==(const ReceiptAdmission &) const = default;
};
