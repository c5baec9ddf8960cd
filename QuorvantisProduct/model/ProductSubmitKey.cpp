// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSubmitKey.h"

#include <QuorvantisFoundation/RawValues.h>

namespace {
constexpr RawValueTable<ProductSubmitKey, 3> kRawValues { {
    { ProductSubmitKey::off, "off" },
    { ProductSubmitKey::enter, "enter" },
    { ProductSubmitKey::commandEnter, "commandEnter" },
} };
}

QList<ProductSubmitKey> allProductSubmitKeys()
{
    return casesOf(kRawValues);
}

QString toString(ProductSubmitKey key)
{
    return rawValueOf(kRawValues, key);
}

std::optional<ProductSubmitKey> productSubmitKeyFromString(const QString &rawValue)
{
    return valueOfRaw(kRawValues, rawValue);
}
