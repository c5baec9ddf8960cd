// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// A pass that may be asked for again while it runs: hiding a list row that holds the focus moves
// the focus on, which may scroll the view and ask for a layout from inside the one running. Such a
// request runs once more after the running pass instead of inside it.
class RepeatedPass {
public:
    void run(const std::function<void()> &pass)
    {
        if (m_running) {
            m_again = true;
            return;
        }
        m_running = true;
        do {
            m_again = false;
            pass();
        } while (m_again);
        m_running = false;
    }

private:
    bool m_running = false;
    bool m_again = false;
};
