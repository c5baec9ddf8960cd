// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The folder of this user's running instance, where a second launch finds the first:
// $XDG_RUNTIME_DIR/Quorvantis, else the state folder's "instance". Nothing is created.
QString instanceDirectory();
