// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QUuid>

#include <optional>

enum class UuidCase { Upper, Lower };

// A new random identifier in canonical text form: 8-4-4-4-12 hexadecimal digits, no braces.
QString newUuidText(UuidCase letterCase = UuidCase::Upper);

QString uuidText(const QUuid &uuid, UuidCase letterCase = UuidCase::Upper);

// Accepts only the canonical 36-character form (either letter case); nothing else.
std::optional<QUuid> parseUuid(QStringView text);
