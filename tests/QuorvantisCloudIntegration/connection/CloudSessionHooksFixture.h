// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CloudSignInFixture.h"

#include <QuorvantisProduct/session/ProductSession.h>

#include <tests/support/FakeSessionDriver.h>

// A product session in hosted mode at the double's API base, signed out, over a scripted driver,
// beside the sign-in fixture's controller; the tests bind its hooks to the controller as the
// application does.
class CloudSessionHooksFixture : public CloudSignInFixture {
protected:
    CloudSessionHooksFixture()
    {
        ProductPreferences preferences = session.preferences();
        preferences.apiBase = hosted.apiBase();
        preferences.mode = TranscriptionMode::hosted;
        session.setPreferences(preferences);
        session.setAccount(ProductAccount {.name = QStringLiteral("Local account")});
    }

    // The session's waits apart from the controller's.
    FakeScheduler sessionScheduler;
    ProductSession session {ProductSession::Configuration {
        .driver = std::make_shared<FakeSessionDriver>(),
        .isPreview = true,
        .scheduler = &sessionScheduler,
    }};
};
