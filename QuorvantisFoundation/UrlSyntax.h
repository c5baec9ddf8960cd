// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The pieces of URL syntax (RFC 3986) that our own strict parsers of addresses share. ASCII only:
// a letter of another script is never part of a URL as written.
namespace urlSyntax {

bool isAsciiLetter(QChar c);
bool isAsciiDigit(QChar c);
bool isHexDigit(QChar c);
// Letters, digits, "-", ".", "_" and "~".
bool isUnreserved(QChar c);
// A letter, then letters, digits, "+", "-" and ".".
bool isSchemeText(QStringView scheme);
// `text` with its percent-escapes decoded as UTF-8; none for a broken escape or for bytes that
// are not UTF-8. Every other character must be ASCII and stands for itself.
std::optional<QString> percentDecoded(QStringView text);

}
