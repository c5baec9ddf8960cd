// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisLib/companion/CLIRunner.h>

#include <QProcessEnvironment>

#include <memory>
#include <optional>

// What the library's settings read and write, each the desktop's own unless a host (or a test)
// gives another.
namespace SettingsServices {

// The launch environment given, else this process's.
QProcessEnvironment environment(const std::optional<QProcessEnvironment> &given);
// The preferences given, else the standard preferences.
std::shared_ptr<PreferencesSuite> preferences(const CLIRunner::RunServices &services);
// The secret store given, else the keyring.
std::shared_ptr<SecretStore> secrets(const CLIRunner::RunServices &services);

}
