// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormFields.h"

#include <QUrl>

namespace {

// Splits a form body into pairs first and decodes each half afterwards, so an escaped "&" or "="
// stays part of its text.
QString decoded(QByteArray text)
{
    // Must come before percent-decoding, or a plus sent as %2B would turn into a space.
    text.replace('+', ' ');
    return QUrl::fromPercentEncoding(text);
}

} // namespace

FormFields::FormFields(const QByteArray &body)
{
    for (const QByteArray &pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        // Only the first "=" separates: "a=b=c" has the value "b=c".
        const qsizetype equals = pair.indexOf('=');
        if (equals < 0)
            m_fields.append({decoded(pair), QString()});
        else
            m_fields.append({decoded(pair.left(equals)), decoded(pair.mid(equals + 1))});
    }
}

QString FormFields::value(const QString &name) const
{
    for (const auto &[field, value] : m_fields) {
        if (field == name)
            return value;
    }
    return {};
}
