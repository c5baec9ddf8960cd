// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpGate.h"

// Opens a gate once, setting the flag before telling listeners.
void HttpGate::open()
{
    if (m_open)
        return;
    m_open = true;
    Q_EMIT opened();
}
