// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The states the recorder's small indicator shows, in this order.
enum class CompactRecordingIndicator { idle, progress, recording, paused, confirmed, failed };
