// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/BackgroundWrites.h>

#include <future>

// Holds the process's background-writes queue from its making until release() (or its end):
// whatever is handed to the queue meanwhile waits, as behind a disk that stopped answering.
class HeldBackgroundWrites {
public:
    HeldBackgroundWrites()
    {
        backgroundWrites().dispatch([released = m_released.get_future().share()] { released.wait(); });
    }
    ~HeldBackgroundWrites() { release(); }
    HeldBackgroundWrites(const HeldBackgroundWrites &) = delete;
    HeldBackgroundWrites &operator=(const HeldBackgroundWrites &) = delete;

    void release()
    {
        if (m_held) {
            m_held = false;
            m_released.set_value();
        }
    }

private:
    std::promise<void> m_released;
    bool m_held = true;
};
