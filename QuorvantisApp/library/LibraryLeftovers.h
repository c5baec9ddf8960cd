// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Clears what writers killed before their rename left in the Library folders of the state folder
// (the local one and every hosted account's): library.json's own temporary files are removed; a
// recording's WAV not yet renamed takes the recording's name when that is free (the recovery of
// its capture then finds it there: no audio is lost), and is removed as a copy of the saved one
// otherwise. Nothing else is touched. Only for the instance that holds the state folder, before
// any Library of its own is read or written.
void removeLibraryLeftovers(const QString &stateFolder);
