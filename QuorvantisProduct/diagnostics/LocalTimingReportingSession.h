// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "LocalTimingTrace.h"

#include <memory>

// A transcription session that keeps a timing trace: the capture-preserving session that wraps it
// records its own stages into the same trace and takes over its final flush.
class LocalTimingReportingSession {
public:
    virtual ~LocalTimingReportingSession() = default;

    // Null while timing diagnostics are off.
    virtual std::shared_ptr<LocalTimingTrace> localTiming() const = 0;
};
