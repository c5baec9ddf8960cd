// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// One project of the standalone mode: a group of captures with its own prompt, the applications
// that select it and the identifiers under which the companion program knows it.
struct RecProject {
    QString id; // the companion's identifier once registered
    QString name;
    std::optional<QString> path {};
    std::optional<QString> systemPrompt {}; // added after the global prompt
    std::optional<QStringList> appBundleIds {};
    std::optional<QString> canonicalPath {};
    std::optional<QString> canonicalStoreId {};
    std::optional<QString> color {}; // kept as it is, never interpreted

    // The path the companion registers the project under: the canonical path, else the path (each
    // trimmed, when not empty), else "quorvantis-app://projects/" and the id.
    QString registrationPath() const;

    // Optional fields are written only when present.
    QJsonObject toJson() const;
    // "id" and "name" are required; a null reads as absent; a value of the wrong type fails.
    // Throws JsonError.
    static RecProject fromJson(const QJsonObject &object);

    bool operator==(const RecProject &) const = default;
};
