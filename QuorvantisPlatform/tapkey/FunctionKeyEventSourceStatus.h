// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether the tap key is observed: not started, refused for want of permission, observing, failed
// to observe, or stopped by the system until the application is active again or the computer wakes.
enum class FunctionKeyEventSourceStatus { stopped, permissionRequired, ready, unavailable, interrupted };
