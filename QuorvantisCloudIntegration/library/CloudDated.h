// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <concepts>

// A record of a hosted Library list that the paged reader can walk: decoded from one JSON object,
// with the identifier and the date by which the service orders the list.
template<typename Record>
concept CloudDated = requires(const Record &record, const QJsonObject &object) {
    { Record::fromJson(object) } -> std::same_as<Record>;
    { record.id } -> std::convertible_to<QString>;
    { record.cursorDate() } -> std::convertible_to<QDateTime>;
};
