// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/driver/LibraryAudioCalls.h>

#include <chrono>
#include <future>

// The thread of the Library's audio calls held, as a call on a disk that stopped answering holds
// it, until release() or the end of the scope; past a minute it lets go by itself.
class HeldLibraryAudioCalls {
public:
    HeldLibraryAudioCalls()
    {
        library_audio_calls::runBehind(
            [released = m_released.get_future().share()] { released.wait_for(std::chrono::minutes(1)); });
    }
    ~HeldLibraryAudioCalls() { release(); }
    HeldLibraryAudioCalls(const HeldLibraryAudioCalls &) = delete;
    HeldLibraryAudioCalls &operator=(const HeldLibraryAudioCalls &) = delete;

    void release()
    {
        if (!m_done) {
            m_done = true;
            m_released.set_value();
        }
    }

private:
    std::promise<void> m_released;
    bool m_done = false;
};
