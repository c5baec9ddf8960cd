// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

// The "NAME=value" files of a secrets folder. Lines end at every line break (line feed, vertical
// tab, form feed, carriage return, U+0085, U+2028, U+2029) and are trimmed; empty lines and lines
// that begin with "#" are ignored. One leading "export " is dropped; the name is the trimmed text
// before the first "=", the value the trimmed rest, without one pair of enclosing double or single
// quotes; a line without "=" is ignored. Nothing else is interpreted. A later line of a name
// replaces an earlier one.
namespace EnvFile {

QHash<QString, QString> parse(QStringView text);

// The file's entries; none when it cannot be read, is larger than 1 MiB or is not UTF-8.
std::optional<QHash<QString, QString>> read(const QString &path);

}
