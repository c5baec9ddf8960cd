// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisControlIntegration/protocol/ControlFailure.h>
#include <QuorvantisControlIntegration/protocol/ControlRequest.h>

#include <exception>

// The checks every request passes before its operation runs, and the failure every error of an
// operation is answered with.
namespace controlEnvelope {

// Version 1 and an id of 1 to 128 UTF-8 bytes; throws the failure that refuses the request.
void check(const ControlRequest &request);

// A ControlFailure unchanged; any other error "operation_failed" with its sentence.
ControlFailure failureOf(const std::exception &error);

}
