// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutoSubmitSettings.h"

#include "ProductError.h"
#include "ProductPreferences.h"

#include <algorithm>

namespace {
// Guards the per-application auto-submit keys. A whole rule set goes through validate, which
// throws, while key answers for a single paste and returns nothing instead. Both rest on
// validBundleIdentifier, so an identifier is judged by the same rule on either path.
constexpr qsizetype kMaximumIdentifierBytes = 255;

bool isAsciiLetterOrDigit(QChar character)
{
    const char16_t unit = character.unicode();
    return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9');
}
}

bool AutoSubmitSettings::validBundleIdentifier(const QString &bundleIdentifier)
{
    // Every accepted character is ASCII, so its length in characters is its length in bytes.
    if (bundleIdentifier.isEmpty() || bundleIdentifier.size() > kMaximumIdentifierBytes)
        return false;
    // Reading the first character relies on the empty check above; this test refuses names such as
    // ".app" or "-app", whose characters would all pass below.
    if (!isAsciiLetterOrDigit(bundleIdentifier.front()))
        return false;
    return std::all_of(bundleIdentifier.cbegin(), bundleIdentifier.cend(), [](QChar character) {
        return isAsciiLetterOrDigit(character) || character == u'.' || character == u'-';
    });
}

void AutoSubmitSettings::validate(const AutoSubmitRules &rules)
{
    // An empty rule set is valid, and 64 rules pass where 65 do not.
    const bool valid = rules.size() <= maximumApplications
        && std::all_of(rules.keyBegin(), rules.keyEnd(), validBundleIdentifier);
    if (!valid)
        throw ProductError(QStringLiteral(
            "Choose up to 64 applications with valid bundle identifiers for auto-submit."));
}

std::optional<ProductSubmitKey> AutoSubmitSettings::key(const std::optional<QString> &bundleIdentifier,
                                                        const ProductPreferences &preferences)
{
    if (!preferences.autoPaste || !bundleIdentifier || !validBundleIdentifier(*bundleIdentifier))
        return std::nullopt;
    // A missing rule reads as off, so both cases leave through the same test.
    const ProductSubmitKey key = preferences.autoSubmitRules.value(*bundleIdentifier, ProductSubmitKey::off);
    if (key == ProductSubmitKey::off)
        return std::nullopt;
    return key;
}
