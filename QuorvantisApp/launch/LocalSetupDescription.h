// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <memory>

class BundleInfo;
class Scheduler;
struct ProductPreferences;

// The settings' line about the local engine: the provider is configured from `preferences` (their
// recognizer already resolved) exactly as for a capture, and its model described —
// "Multilingual model ready for offline recording." or "English-only model ready. Choose English
// or Auto-detect.". Throws the error a capture start would meet (no model chosen, a recognizer
// that is not there). Reads files; starts nothing.
QString describeLocalSetup(const ProductPreferences &preferences, std::shared_ptr<const BundleInfo> bundle,
                           Scheduler &scheduler);
