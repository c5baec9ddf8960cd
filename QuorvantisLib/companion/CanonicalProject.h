// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>

namespace QuorvantisCLI {
// A project as the companion program knows it.
struct CanonicalProject {
    QString id;
    QString name;
    QString path;

    QJsonObject toJson() const;
    // All three keys are required texts; throws JsonError otherwise.
    static CanonicalProject fromJson(const QJsonObject &object);

    bool operator==(const CanonicalProject &) const = default;
};
}
