// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The general pasteboard as far as putting plain text on it goes. Every change, by anyone,
// advances the change count, which is how a writer tells whether its own write is still there.
class TextPasteboard {
public:
    virtual ~TextPasteboard() = default;

    virtual qint64 changeCount() const = 0;
    virtual std::optional<QString> text() const = 0;
    // Replaces the contents with `text`; false when the pasteboard refused it.
    virtual bool setText(const QString &text) = 0;
    virtual void clear() = 0;
};
