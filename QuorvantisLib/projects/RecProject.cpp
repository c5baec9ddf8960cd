// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecProject.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
const QString kId = QStringLiteral("id");
const QString kName = QStringLiteral("name");
const QString kPath = QStringLiteral("path");
const QString kSystemPrompt = QStringLiteral("systemPrompt");
const QString kAppBundleIds = QStringLiteral("appBundleIds");
const QString kCanonicalPath = QStringLiteral("canonicalPath");
const QString kCanonicalStoreId = QStringLiteral("canonicalStoreId");
const QString kColor = QStringLiteral("color");

void insertPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

std::optional<QString> nonEmptyTrimmed(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString trimmed = trimmedOfUnicodeWhiteSpace(*text);
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(std::move(trimmed));
}
}

QString RecProject::registrationPath() const
{
    if (std::optional<QString> canonical = nonEmptyTrimmed(canonicalPath))
        return *canonical;
    if (std::optional<QString> local = nonEmptyTrimmed(path))
        return *local;
    return QStringLiteral("quorvantis-app://projects/") + id;
}

QJsonObject RecProject::toJson() const
{
    QJsonObject object { { kId, id }, { kName, name } };
    insertPresent(object, kPath, path);
    insertPresent(object, kSystemPrompt, systemPrompt);
    if (appBundleIds)
        object.insert(kAppBundleIds, QJsonArray::fromStringList(*appBundleIds));
    insertPresent(object, kCanonicalPath, canonicalPath);
    insertPresent(object, kCanonicalStoreId, canonicalStoreId);
    insertPresent(object, kColor, color);
    return object;
}

RecProject RecProject::fromJson(const QJsonObject &object)
{
    const std::optional<QJsonArray> bundleIds = json::optionalArray(object, kAppBundleIds);
    return RecProject {
        .id = json::requireString(object, kId),
        .name = json::requireString(object, kName),
        .path = json::optionalString(object, kPath),
        .systemPrompt = json::optionalString(object, kSystemPrompt),
        .appBundleIds = bundleIds ? std::optional<QStringList>(json::requireStringElements(*bundleIds, kAppBundleIds))
                                  : std::nullopt,
        .canonicalPath = json::optionalString(object, kCanonicalPath),
        .canonicalStoreId = json::optionalString(object, kCanonicalStoreId),
        .color = json::optionalString(object, kColor),
    };
}
