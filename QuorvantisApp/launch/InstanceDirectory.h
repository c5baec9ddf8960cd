// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QString>

// The folder where the instance running on `stateFolder` (by default the user's) listens for later
// launches: $XDG_RUNTIME_DIR/Quorvantis/<the first 16 hex digits of the SHA-256 of the state
// folder's canonical path>, so that instances on other state folders never take each other's URLs;
// without a runtime folder, the state folder's "instance". Nothing is created.
QString instanceDirectory(const QString &stateFolder = ProductIdentity::stateDirectory());
