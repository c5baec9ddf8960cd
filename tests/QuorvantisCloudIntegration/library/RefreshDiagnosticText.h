// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/UserFacingError.h>
#include <QuorvantisProduct/model/LibraryRefreshFailure.h>

#include <QString>
#include <QStringList>

#include <exception>

// A refresh's diagnostic as one line: "<stage> <kind>", then the HTTP status and the service code
// when it carries them ("recordings_fetch http 401 invalid_token").
inline QString diagnosticText(const LibraryRefreshDiagnostic &diagnostic)
{
    QStringList words{toString(diagnostic.stage()), toString(diagnostic.kind())};
    if (diagnostic.httpStatus())
        words << QString::number(*diagnostic.httpStatus());
    if (diagnostic.serviceCode())
        words << toString(*diagnostic.serviceCode());
    return words.join(u' ');
}

// How a refresh ended: empty for success, "cancelled", the diagnostic's line for a
// LibraryRefreshFailure, else "error: " and the error's sentence.
inline QString refreshEnding(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (const LibraryRefreshFailure &failure) {
        return diagnosticText(failure.diagnostic());
    } catch (const UserFacingError &other) {
        return QStringLiteral("error: ") + other.description();
    } catch (const std::exception &other) {
        return QStringLiteral("error: ") + QString::fromUtf8(other.what());
    }
}
