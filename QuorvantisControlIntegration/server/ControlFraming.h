// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/protocol/ControlRequest.h>
#include <QuorvantisControlIntegration/protocol/ControlResponse.h>

#include <QuorvantisFoundation/Clock.h>
#include <QuorvantisFoundation/FileDescriptor.h>

#include <chrono>
#include <variant>

// One request line in, one response line out, on a blocking client socket.
namespace controlFraming {

inline constexpr qsizetype maxRequestBytes = 65536;
inline constexpr qsizetype maxResponseBytes = 4194304;
inline constexpr std::chrono::seconds ioTimeout { 2 };

using Reading = std::variant<ControlRequest, ControlFailure>;

// Reads up to the first line feed within maxRequestBytes and ioTimeout (measured on `clock`) and
// decodes the bytes before it; bytes after it are ignored.
Reading readRequestBlocking(const FileDescriptor &socket, const Clock &clock = systemClock());

// Writes the response and a line feed within ioTimeout, or a response_too_large failure in its
// place when it exceeds maxResponseBytes. What cannot be written in time is dropped silently.
void writeResponseBlocking(const ControlResponse &response, const FileDescriptor &socket,
    const Clock &clock = systemClock());

}
