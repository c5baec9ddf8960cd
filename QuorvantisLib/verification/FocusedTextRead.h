// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>
#include <variant>

// Why the focused text of the target application could not be read.
enum class FocusedTextReadFailure {
    elementUnavailable,   // no focused element, at capture or at read-back
    valueUnreadable,      // the focused element has no text value
    valueTooLarge,        // the value is longer than kFocusedTextCharacterLimit characters
    elementChanged,       // another element has the focus at read-back than at capture
    readTimedOut,         // the element did not answer within the read's time
};

// Longest value, in user-perceived characters, that is read and compared.
inline constexpr int kFocusedTextCharacterLimit = 20000;

QString toString(FocusedTextReadFailure failure);
std::optional<FocusedTextReadFailure> focusedTextReadFailureFromString(const QString &rawValue);

// The focused element's whole text and its selection, as read at one moment.
struct FocusedTextSnapshot {
    QString value;
    std::optional<QString> selectedText;
    bool operator==(const FocusedTextSnapshot &) const = default;
};

// One read of the focused element: its text, or why there is none.
using FocusedTextRead = std::variant<FocusedTextSnapshot, FocusedTextReadFailure>;
