// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// The key pressed in one application after a verified paste: none, Return, or Ctrl+Return for
// `commandEnter` (the stored name stays as it is). Stored as the case name.
enum class ProductSubmitKey { off, enter, commandEnter };

// Every key, in this order.
QList<ProductSubmitKey> allProductSubmitKeys();
QString toString(ProductSubmitKey key);
// The exact case name only; any other text is no value.
std::optional<ProductSubmitKey> productSubmitKeyFromString(const QString &rawValue);
