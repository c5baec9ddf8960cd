// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The rule for a recording's new title, applied by the product session before a rename reaches the
// driver, which stores whatever it is given.
namespace LibraryMutationTitle {

// The title to store: `proposed` without the white space at both ends, kept as it is inside. Throws
// LibraryMutationRequestError::Kind::invalidTitle when that leaves nothing or more than 200 UTF-16
// code units. The white space trimmed is Unicode's without U+0085 (next line), and with U+FEFF
// (zero-width no-break space).
QString validated(const QString &proposed);

}
