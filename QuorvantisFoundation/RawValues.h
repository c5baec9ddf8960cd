// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLatin1String>
#include <QList>
#include <QString>

#include <array>
#include <optional>
#include <utility>

// The stored text of each case of an enumeration, as a table of (case, text) pairs: the one place
// both directions of the mapping are read from.
template<typename Value, std::size_t count>
using RawValueTable = std::array<std::pair<Value, const char *>, count>;

template<typename Value, std::size_t count>
QString rawValueOf(const RawValueTable<Value, count> &table, Value value)
{
    for (const auto &[candidate, raw] : table) {
        if (candidate == value)
            return QString::fromLatin1(raw);
    }
    Q_UNREACHABLE();
}

// Only an exact text names a case; anything else gives nothing.
template<typename Value, std::size_t count>
std::optional<Value> valueOfRaw(const RawValueTable<Value, count> &table, const QString &rawValue)
{
    for (const auto &[value, raw] : table) {
        if (rawValue == QLatin1String(raw))
            return value;
    }
    return std::nullopt;
}

// Every case, in the order of the table.
template<typename Value, std::size_t count>
QList<Value> casesOf(const RawValueTable<Value, count> &table)
{
    QList<Value> cases;
    cases.reserve(qsizetype(count));
    for (const auto &[value, raw] : table)
        cases.append(value);
    return cases;
}
