// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductKeyEquivalents.h"

#include <algorithm>

// Holds the commands' names and key combinations in one table and looks combinations up in it. The
// lookup goes through the same accessor that hands out the whole list, so both read the same rows.
const QList<ProductKeyEquivalent> &productKeyEquivalents()
{
    using enum ProductKeyEquivalent::Command;
    // Built once, on the first call, and kept until the program exits, so the returned reference
    // stays valid.
    static const QList<ProductKeyEquivalent> table {
        { openSettings, QStringLiteral("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma) },
        { newRecording, QStringLiteral("New recording page"), QKeySequence(Qt::CTRL | Qt::Key_N) },
        { library, QStringLiteral("Show library"), QKeySequence(Qt::CTRL | Qt::Key_L) },
        { toggleRecording, QStringLiteral("Start or stop recording"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) },
        { pauseResumeRecording, QStringLiteral("Pause or resume recording"),
          QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P) },
    };
    return table;
}

QKeySequence productKeyEquivalent(ProductKeyEquivalent::Command command)
{
    const QList<ProductKeyEquivalent> &table = productKeyEquivalents();
    const auto found = std::find_if(table.begin(), table.end(),
                                    [command](const ProductKeyEquivalent &equivalent) { return equivalent.command == command; });
    // A command without a row gets an empty sequence; `library` gets Ctrl+L.
    return found == table.end() ? QKeySequence() : found->keys;
}
