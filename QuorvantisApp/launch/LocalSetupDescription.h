// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLocalIntegration/provider/LocalWhisperProvider.h>

#include <QString>

struct ProductPreferences;
struct ShellServices;

// What the application's local providers run with: the shell's recognizer launcher and main-thread
// scheduler, the installed bundle and the state folder.
LocalWhisperProvider::Services localRecognizerServices(const ShellServices &services);

// The settings' line about the local engine: the provider is configured from `preferences` (their
// recognizer already resolved) exactly as for a capture, and its model described —
// "Multilingual model ready for offline recording." or "English-only model ready. Choose English
// or Auto-detect.". Throws the error a capture start would meet (no model chosen, a recognizer
// that is not there). Reads files; starts nothing.
QString describeLocalSetup(const ProductPreferences &preferences, LocalWhisperProvider::Services services);
