// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <optional>
#include <utility>

// Pairs the key-down of the custom key combination with its key-up: a release counts only when
// its press was recorded under the same arming and the same shortcut-test generation.
struct ShortcutPressAdmission {
    struct Context {
        quint64 activation = 0;
        quint64 diagnostic = 0;
        bool operator==(const Context &) const = default;
    };

    std::optional<Context> context;

    // Whether the recorded press belongs to this arming and test generation; the press is
    // forgotten in every case.
    bool ended(quint64 activation, quint64 diagnostic)
    {
        const std::optional<Context> pressed = std::exchange(context, std::nullopt);
        return pressed == Context{activation, diagnostic};
    }
};
