// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardSnapshot.h"

#include <QuorvantisFoundation/SharedTask.h>

namespace {
// A read takes as long as the owner needs to make its types; should the clipboard change meanwhile
// (a copy by the user, or by us), what was read may be the earlier contents, or a mix. The contents
// are read again, a few times at most.
constexpr int kReads = 3;
}

QCoro::Task<ClipboardSnapshot> ClipboardSnapshot::take(Clipboard &clipboard)
{
    ClipboardRead read;
    for (int reads = 1;; ++reads) {
        const quint64 before = clipboard.changeCount();
        const SharedTask<ClipboardRead> reading(clipboard.readItem());
        read = co_await reading;
        if (clipboard.changeCount() == before || reads == kReads)
            break;
    }
    co_return ClipboardSnapshot { std::move(read.item), std::move(read.missed) };
}

void ClipboardSnapshot::restore(Clipboard &clipboard) const
{
    clipboard.writeItem(item);
}
