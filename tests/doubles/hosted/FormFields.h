// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

// The fields of an application/x-www-form-urlencoded body, decoded, in the order sent.
class FormFields {
public:
    explicit FormFields(const QByteArray &body);

    // The first value of `name`, or a null string.
    QString value(const QString &name) const;
    const QList<std::pair<QString, QString>> &all() const { return m_fields; }

private:
    QList<std::pair<QString, QString>> m_fields;
};
