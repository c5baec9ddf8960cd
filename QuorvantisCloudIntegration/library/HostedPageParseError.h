// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/UserFacingError.h>

#include <QJsonParseError>

// A page of the hosted Library whose body is not JSON, with the parser's own reason. Kept apart
// from JsonError, which a record of the wrong shape throws, so that the refresh can tell them apart.
class HostedPageParseError : public UserFacingError {
public:
    explicit HostedPageParseError(const QJsonParseError &error);
};
