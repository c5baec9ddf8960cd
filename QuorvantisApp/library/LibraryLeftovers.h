// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Removes what writers of a Library file killed before their rename left in the Library folders of
// the state folder (the local one and every hosted account's): only library.json's own temporary
// files, nothing else. Only for the instance that holds the state folder, before any Library of
// its own is read or written.
void removeLibraryLeftovers(const QString &stateFolder);
