// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The run folders of local transcription: each recognizer run (a final run, a preview round, a
// step) works in a folder of its own in the state folder's "local-runtime", which holds the run's
// audio and which its owner removes when the run ends.
namespace local_run_folders {

// "<state folder>/local-runtime".
QString runtimeFolder(const QString &stateFolder);

// Removes a run's folder with removeFolderTree; a removal that fails is logged, naming the folder
// by its own name alone (a generated one), never by the path of the user's state folder.
void remove(const QString &folder) noexcept;

// Removes `runtimeFolder` with whatever runs of an earlier process left in it: for the start of
// the one instance that holds the state folder, before any run of its own. A failure is logged,
// and the result is false: the caller tells the user where the folder is, as it may hold copies of
// recordings.
bool removeLeftovers(const QString &runtimeFolder) noexcept;

} // namespace local_run_folders
