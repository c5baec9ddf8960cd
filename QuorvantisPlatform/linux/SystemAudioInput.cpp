// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisPlatform/SystemAudioInput.h>

#include "PulseAudioInput.h"

// Gives the caller a newly made PulseAudio input on each call.
std::unique_ptr<AudioInput> makeSystemAudioInput()
{
    return std::make_unique<PulseAudioInput>();
}
