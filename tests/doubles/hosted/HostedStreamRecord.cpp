// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedStreamRecord.h"

// Reads recorded frames back as a list of kinds or as the messages of one type, in order of
// arrival.
QStringList HostedStreamRecord::kinds() const
{
    QStringList kinds;
    for (const Frame &frame : frames) {
        if (!frame.text)
            kinds.append(QStringLiteral("<binary>"));
        else if (frame.json.isObject())
            kinds.append(frame.json.toObject().value(QStringLiteral("type")).toString());
        else
            kinds.append(QStringLiteral("<text>"));
    }
    return kinds;
}

QList<QJsonObject> HostedStreamRecord::messages(const QString &type) const
{
    QList<QJsonObject> found;
    for (const Frame &frame : frames) {
        // toObject() gives an empty object for arrays and unparsable text, so their type compares
        // as an empty string.
        if (frame.text && frame.json.toObject().value(QStringLiteral("type")).toString() == type)
            found.append(frame.json.toObject());
    }
    return found;
}
