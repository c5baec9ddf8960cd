// SPDX-License-Identifier: GPL-3.0-or-later
#include "CanonicalJson.h"

#include <QuorvantisFoundation/Json.h>

#include <QStringList>

#include <algorithm>

namespace {

// Writes a flat object as one reproducible byte sequence by sorting the names and escaping names
// and values with the same routine. Any change to the order or the escapes changes the bytes, and
// with them the digests.
void appendCanonicalString(QByteArray &out, const QString &text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    for (const char byte : text.toUtf8()) {
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(byte) < 0x20) {
                out += "\\u00";
                out += hexDigits[byte >> 4];
                out += hexDigits[byte & 0xF];
            } else {
                out += byte;
            }
        }
    }
    out += '"';
}

} // namespace

QByteArray CanonicalJson::serialized(const QJsonObject &object)
{
    QStringList names = object.keys();
    std::sort(names.begin(), names.end(), [](const QString &left, const QString &right) { return left.toUtf8() < right.toUtf8(); });
    QByteArray out = "{";
    for (const QString &name : std::as_const(names)) {
        const QJsonValue value = object.value(name);
        if (!value.isString())
            throw JsonError(QStringLiteral("The member \"%1\" is not a string.").arg(name));
        // The opening brace alone makes the size 1, so a larger size means a member is already
        // written.
        if (out.size() > 1)
            out += ',';
        appendCanonicalString(out, name);
        out += ':';
        appendCanonicalString(out, value.toString());
    }
    out += '}';
    return out;
}
