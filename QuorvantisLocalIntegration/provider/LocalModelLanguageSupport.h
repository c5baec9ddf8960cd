// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Which languages a speech model recognizes, as its header tells.
enum class LocalModelLanguageSupport { englishOnly, multilingual };
