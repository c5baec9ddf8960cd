// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

// The product layer's general error: one complete sentence, shown as it stands.
class ProductError : public UserFacingError {
public:
    explicit ProductError(const QString &message);

    // The one sentence for every storage failure of a capture journal and its recovery.
    static ProductError storage();
    // A start refused while a capture waits to be saved again or discarded.
    static ProductError unresolvedCapture();
};
