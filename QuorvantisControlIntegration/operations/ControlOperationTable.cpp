// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlOperations.h"

#include <QHash>

namespace controlOperations {

Operation find(const QString &name)
{
    static const QHash<QString, Operation> table {
        { QStringLiteral("status"), status },
        { QStringLiteral("recordings.list"), listRecordings },
        { QStringLiteral("recordings.get"), getRecording },
        { QStringLiteral("pasteHistory.list"), listPasteHistory },
        { QStringLiteral("preferences.get"), getPreferences },
        { QStringLiteral("providers.list"), listProviders },
    };
    return table.value(name);
}

}
