// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibraryNamespace.h"

#include <QuorvantisProduct/model/APIBase.h>

#include <optional>

namespace {
// Turns the constructor's exception into an empty optional, so that an invalid text can be
// compared like a valid one.
std::optional<APIBase> validAPIBase(const QString &text)
{
    try {
        return APIBase(text);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
}

namespace LibraryNamespace {

QString authority(const QString &apiBase)
{
    return APIBase(apiBase).absoluteString();
}

QString signedOut(const QString &authority)
{
    return QStringLiteral("signed-out:") + authority;
}

bool isSameConnection(const QString &apiBase, const QString &otherAPIBase)
{
    // Two empty optionals are equal and an empty one differs from a filled one.
    return validAPIBase(apiBase) == validAPIBase(otherAPIBase);
}

}
