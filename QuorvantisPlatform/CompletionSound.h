// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The short sound played when a recording has been saved. Main thread.
class CompletionSound {
public:
    virtual ~CompletionSound() = default;

    // Starts the sound and returns at once; without an audio output device nothing is played.
    virtual void play() = 0;
};
