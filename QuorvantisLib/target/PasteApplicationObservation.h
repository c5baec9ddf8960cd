// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/RunningApplication.h>

// One running application as seen at one moment, the raw material of a paste target: the
// workspace's own record.
using PasteApplicationObservation = RunningApplication;
