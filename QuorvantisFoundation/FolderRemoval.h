// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Removes the folder at `path` and everything in it without ever following a symbolic link, so
// that a program that could write in the folder, and swaps a folder of it for a link while it is
// removed, cannot make the removal reach anything outside. Each folder is opened by descriptor
// (O_NOFOLLOW | O_DIRECTORY) and taken only when it is the folder its parent listed (same device
// and inode); one its owner may not list or change (a mode like 0300 or 0) is first given the
// owner's access through that descriptor; what it holds is removed relative to that descriptor. A
// link is removed itself, never what it names. However deep the tree, the walk holds a few dozen
// descriptors at most: a folder deeper than that is moved up into the folder at `path` and emptied
// there by a later pass. The folders on the way to `path` are the caller's own and are followed as
// usual. Returns true when nothing is left at `path` (nothing there at all counts); what could not
// be removed, or was replaced while it was looked at, stays, and the result is false. Never throws, so that it can run from a scope guard.
bool removeFolderTree(const QString &path) noexcept;
