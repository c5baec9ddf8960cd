// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardSnapshot.h"

ClipboardSnapshot ClipboardSnapshot::take(Clipboard &clipboard)
{
    return { clipboard.readItem() };
}

void ClipboardSnapshot::restore(Clipboard &clipboard) const
{
    clipboard.writeItem(item);
}
