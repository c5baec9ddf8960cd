// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecProject.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>

namespace {
// Converts a project to and from its JSON object and derives the path it is registered under. Both
// directions share the key constants, so what toJson writes fromJson finds again; with a changed
// key, stored documents would lose an optional field or fail to read for want of a required one.
// An absent optional leaves no key and reads back as absent.
const QString kRecProjectId = QStringLiteral("id");
const QString kRecProjectName = QStringLiteral("name");
const QString kRecProjectPath = QStringLiteral("path");
const QString kSystemPrompt = QStringLiteral("systemPrompt");
const QString kAppBundleIds = QStringLiteral("appBundleIds");
const QString kCanonicalPath = QStringLiteral("canonicalPath");
const QString kCanonicalStoreId = QStringLiteral("canonicalStoreId");
const QString kColor = QStringLiteral("color");

void recProjectInsertPresent(QJsonObject &object, const QString &key, const std::optional<QString> &value)
{
    if (value)
        object.insert(key, *value);
}

// Treats blank text as absent, so that registrationPath can try one candidate after the other: "
// " gives none, " /a " gives "/a".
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
    QJsonObject object { { kRecProjectId, id }, { kRecProjectName, name } };
    recProjectInsertPresent(object, kRecProjectPath, path);
    recProjectInsertPresent(object, kSystemPrompt, systemPrompt);
    // An empty list is still written, as [], and so stays distinct from an absent one.
    if (appBundleIds)
        object.insert(kAppBundleIds, QJsonArray::fromStringList(*appBundleIds));
    recProjectInsertPresent(object, kCanonicalPath, canonicalPath);
    recProjectInsertPresent(object, kCanonicalStoreId, canonicalStoreId);
    recProjectInsertPresent(object, kColor, color);
    return object;
}

RecProject RecProject::fromJson(const QJsonObject &object)
{
    const std::optional<QJsonArray> bundleIds = json::optionalArray(object, kAppBundleIds);
    return RecProject {
        .id = json::requireString(object, kRecProjectId),
        .name = json::requireString(object, kRecProjectName),
        .path = json::optionalString(object, kRecProjectPath),
        .systemPrompt = json::optionalString(object, kSystemPrompt),
        .appBundleIds = bundleIds ? std::optional<QStringList>(json::requireStringElements(*bundleIds, kAppBundleIds))
                                  : std::nullopt,
        .canonicalPath = json::optionalString(object, kCanonicalPath),
        .canonicalStoreId = json::optionalString(object, kCanonicalStoreId),
        .color = json::optionalString(object, kColor),
    };
}
