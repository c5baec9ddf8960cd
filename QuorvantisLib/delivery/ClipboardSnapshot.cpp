// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardSnapshot.h"

ClipboardSnapshot ClipboardSnapshot::take(Clipboard &clipboard)
{
    ClipboardRead read = clipboard.readItem();
    return { std::move(read.item), std::move(read.missed) };
}

void ClipboardSnapshot::restore(Clipboard &clipboard) const
{
    clipboard.writeItem(item);
}
