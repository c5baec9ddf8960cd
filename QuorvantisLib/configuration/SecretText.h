// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/SecretStore.h>

#include <QString>

#include <optional>

// The text of a secret kept as UTF-8 bytes: none when there is no item or its bytes are not UTF-8.
// Only `allowInteraction` lets the store prompt the user to unlock it. Throws SecretStoreError.
std::optional<QString> loadSecretText(SecretStore &store, const SecretStoreKey &key, bool allowInteraction);
