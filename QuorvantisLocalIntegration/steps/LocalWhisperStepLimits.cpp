// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepLimits.h"

#include <QString>

namespace local_step {

// Upper-case digits fail, because digests are compared as plain text elsewhere.
bool isHash(const QString &text)
{
    if (text.size() != 64)
        return false;
    for (const QChar character : text) {
        const char16_t unit = character.unicode();
        if (!((unit >= u'0' && unit <= u'9') || (unit >= u'a' && unit <= u'f')))
            return false;
    }
    return true;
}

// Differs from text.size() beyond ASCII: "é" is one UTF-16 unit but two bytes.
qint64 utf8Bytes(const QString &text)
{
    return text.toUtf8().size();
}

} // namespace local_step
