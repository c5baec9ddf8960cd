// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The one redaction every diagnostic line and every shown error text passes: API keys, bearer
// tokens, passwords, secrets and the like become "[REDACTED]", while the names, labels and
// delimiters around them stay, so the text still reads. Stateless and safe on any thread.
namespace NativeErrorSanitizer {

QString sanitize(const QString &text);

}
