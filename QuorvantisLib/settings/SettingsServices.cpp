// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsServices.h"

#include <QuorvantisLib/configuration/StandardPreferences.h>

#include <QuorvantisPlatform/linux/SecretServiceStore.h>

namespace SettingsServices {

// Picks, for each service the settings use, the one the caller supplied or else the desktop's own.
// The choice is made anew on each call and nothing about the caller is remembered.
QProcessEnvironment environment(const std::optional<QProcessEnvironment> &given)
{
    return given ? *given : QProcessEnvironment::systemEnvironment();
}

std::shared_ptr<PreferencesSuite> preferences(const CLIRunner::RunServices &services)
{
    return services.preferences ? services.preferences : standardPreferences();
}

std::shared_ptr<SecretStore> secrets(const CLIRunner::RunServices &services)
{
    // Made once, on the first call, even if that call returns a supplied store; later calls
    // without a store share it.
    static const auto keyring = std::make_shared<SecretServiceStore>();
    return services.secrets ? services.secrets : keyring;
}

}
