// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The names of the window's arrangements that ApplicationDelegate::configureState shows (the
// preview's "--preview-state", the self-check's galleries), in their order.
QStringList fixtureStateNames();
