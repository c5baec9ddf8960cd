// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/setup/ActivationNotifications.h>

// Activations announced by the test.
class FakeActivationNotifications final : public ActivationNotifications {
public:
    void activate() { Q_EMIT didBecomeActive(); }
};
