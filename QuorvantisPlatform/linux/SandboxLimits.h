// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a sandboxed run may take of the user's machine, as the sandbox launcher caps it.
namespace sandbox_limits {

// The most processes and threads of the run at once, the run guard's included: room for a
// recognizer's threads many times over, far from any user's own limit. The kernel counts them in
// the run's own user namespace, so where the launcher enters none, or the run is the superuser's
// (whom the kernel never holds to the limit), nothing caps them.
inline constexpr unsigned long kMostTasks = 128;

// The size of the run folder, a file system in memory of the run's own where the launcher enters a
// user namespace (in which the files the folder held at the start, and its outputs, are the only
// files of the user's disk), and the most bytes any file the program writes may grow to: room for
// the longest transcript and the recognizer's own files. A write past either fails.
inline constexpr unsigned long kMostWrittenBytes = 64UL << 20;

// The most signals queued to the run's processes at once, POSIX timers included (each holds one
// for its expiry): a recognizer queues none. The kernel counts them per user across the user's
// processes, and holds a process to its own limit alone: without it a run could take the user's
// whole share, and the user's own sigqueue and timer_create would fail while it lasts.
inline constexpr unsigned long kMostQueuedSignals = 256;

} // namespace sandbox_limits
