// SPDX-License-Identifier: GPL-3.0-or-later
#include "OpenedUrlMessage.h"

#include <QStringDecoder>

namespace openedUrlMessage {

QByteArray encode(const QStringList &urls)
{
    QByteArray message;
    for (const QString &url : urls) {
        if (url.contains(QLatin1Char('\n')) || url.contains(QLatin1Char('\r')))
            continue;
        // The line feed follows the last URL too, so no URLs encode to an empty message.
        message += url.toUtf8() + '\n';
    }
    return message;
}

std::optional<QStringList> decode(const QByteArray &message)
{
    // Stateless makes a sequence cut off at the end an error instead of a wait for more.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(message);
    if (utf8.hasError())
        return std::nullopt;
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}
