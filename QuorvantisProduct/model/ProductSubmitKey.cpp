// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSubmitKey.h"

QList<ProductSubmitKey> allProductSubmitKeys()
{
    return casesOf(kProductSubmitKeyRawValues);
}

QString toString(ProductSubmitKey key)
{
    return rawValueOf(kProductSubmitKeyRawValues, key);
}

std::optional<ProductSubmitKey> productSubmitKeyFromString(const QString &rawValue)
{
    return valueOfRaw(kProductSubmitKeyRawValues, rawValue);
}
