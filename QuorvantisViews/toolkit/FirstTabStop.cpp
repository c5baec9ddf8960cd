// SPDX-License-Identifier: GPL-3.0-or-later
#include "FirstTabStop.h"

#include <QWidget>

QWidget *firstTabStop(const QWidget &container)
{
    // The whole chain round, which a tab order set across containers may interleave.
    for (QWidget *next = container.nextInFocusChain(); next != &container; next = next->nextInFocusChain()) {
        if (container.isAncestorOf(next) && next->isVisibleTo(&container) && next->isEnabled()
            && (next->focusPolicy() & Qt::TabFocus))
            return next;
    }
    return nullptr;
}
