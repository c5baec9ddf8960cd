// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/CompletionSound.h>

// Counts the sounds played.
class FakeCompletionSound final : public CompletionSound {
public:
    void play() override { ++plays; }

    int plays = 0;
};
