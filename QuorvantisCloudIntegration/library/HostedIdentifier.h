// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// How the hosted Library tells recordings and paste receipts apart: the service and this computer
// may write the same UUID in different letter cases, so identifiers are compared and stored by
// their key.
namespace HostedIdentifier {

// Canonical UUID text, in either letter case, becomes its lower-case form; any other text is its
// own key, unchanged.
QString key(const QString &identifier);

}
