// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/desktop/ApplicationIcons.h>

#include <QHash>
#include <QStringList>

// Application icons a test sets by id; records every id asked for.
class FakeApplicationIcons final : public ApplicationIcons {
public:
    QHash<QString, QIcon> icons;
    QStringList asked;

    QIcon icon(const QString &id) override
    {
        asked.append(id);
        return icons.value(id);
    }
};
