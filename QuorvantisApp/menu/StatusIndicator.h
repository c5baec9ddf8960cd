// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

struct SessionSnapshot;

// What the tray item shows of the recorder: a symbol with its description and a title. A tray
// draws only the symbol, so the title reaches the user in the tool tip.
struct StatusIndicator {
    // Square: the symbol alone. Variable: the symbol followed by the title.
    enum class Length { square, variable };

    Length length = Length::square;
    // A name of the symbol table.
    QString symbol;
    QString description;
    QString title;

    // A confirmed delivery while finalizing "Pasted"; any other capture under way "Recording" with
    // the elapsed time, paused or not; otherwise the bare "mic" symbol named after the application.
    static StatusIndicator of(const SessionSnapshot &snapshot);

    // "Recording 01:05", "Pasted", or the application's name.
    QString toolTip() const;

    bool operator==(const StatusIndicator &) const = default;
};
