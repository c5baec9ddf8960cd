// SPDX-License-Identifier: GPL-3.0-or-later
#include "Uuid.h"

// Makes, formats and parses UUID text. New identifiers pass through the same formatter as existing
// ones, and the parser checks the shape itself before QUuid converts the digits.
QString newUuidText(UuidCase letterCase)
{
    return uuidText(QUuid::createUuid(), letterCase);
}

QString uuidText(const QUuid &uuid, UuidCase letterCase)
{
    const QString text = uuid.toString(QUuid::WithoutBraces);
    return letterCase == UuidCase::Upper ? text.toUpper() : text.toLower();
}

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != u'-' : !isxdigit(c.toLatin1()) || c.unicode() > 0x7f)
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // fromString also answers null for text it cannot read, so a null result is accepted only when
    // the text spells out the nil UUID.
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}
