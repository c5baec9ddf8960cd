// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/RawValues.h>
#include <QuorvantisLib/delivery/RecordingSubmission.h>

#include <QList>
#include <QString>

#include <optional>

// The key pressed in one application after a verified paste: none, Return, or Ctrl+Return for
// `commandEnter` (the stored name stays as it is). Stored as the case name.
enum class ProductSubmitKey { off, enter, commandEnter };

inline constexpr RawValueTable<ProductSubmitKey, 3> kProductSubmitKeyRawValues { {
    { ProductSubmitKey::off, "off" },
    { ProductSubmitKey::enter, "enter" },
    { ProductSubmitKey::commandEnter, "commandEnter" },
} };

// Every key, in this order.
QList<ProductSubmitKey> allProductSubmitKeys();
QString toString(ProductSubmitKey key);
// The exact case name only; any other text is no value.
std::optional<ProductSubmitKey> productSubmitKeyFromString(const QString &rawValue);

// The key delivery posts for `key`; none for `off`.
std::optional<RecordingSubmitKey> recordingSubmitKey(ProductSubmitKey key);
// "Off", else the title of the key delivery posts: "Enter" or "Ctrl+Enter".
QString title(ProductSubmitKey key);
