// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProductSubmitKey.h"

#include <QMap>
#include <QString>

#include <optional>

struct ProductPreferences;

// Per destination application, keyed by its bundle identifier (the desktop-file application id),
// the key pressed after a verified paste.
using AutoSubmitRules = QMap<QString, ProductSubmitKey>;

// The rules every set of per-application auto-submit keys obeys, wherever it is read or stored.
class AutoSubmitSettings {
public:
    static constexpr qsizetype maximumApplications = 64;

    // Non-empty, at most 255 bytes, an ASCII letter or digit first and then only ASCII letters,
    // digits, dots and hyphens.
    static bool validBundleIdentifier(const QString &bundleIdentifier);

    // At most `maximumApplications` rules (those set to `off` count too), each keyed by a valid
    // bundle identifier; throws ProductError otherwise.
    static void validate(const AutoSubmitRules &rules);

    // The key due after a verified paste into the application `bundleIdentifier`: none while
    // auto-paste is off, for no or an invalid identifier, and for an application without a rule or
    // with `off`. Identifiers match only as spelled, case included.
    static std::optional<ProductSubmitKey> key(const std::optional<QString> &bundleIdentifier,
                                               const ProductPreferences &preferences);

    AutoSubmitSettings() = delete;
};
