// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

// The provider and model a hosted transcription session asks for. An absent value leaves the
// choice to the service (the "Recommended" choice of the settings).
struct HostedTranscriptionSelection {
    std::optional<QString> provider {};
    std::optional<QString> model {};

    bool operator==(const HostedTranscriptionSelection &) const = default;
};
