// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/AudioInput.h>

#include <memory>

// The audio input of this desktop session: the sound server's default microphone.
std::unique_ptr<AudioInput> makeSystemAudioInput();
