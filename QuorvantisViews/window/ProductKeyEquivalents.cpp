// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductKeyEquivalents.h"

const QList<ProductKeyEquivalent> &productKeyEquivalents()
{
    static const QList<ProductKeyEquivalent> table {
        { QStringLiteral("Settings"), QKeySequence(Qt::CTRL | Qt::Key_Comma) },
        { QStringLiteral("New recording page"), QKeySequence(Qt::CTRL | Qt::Key_N) },
        { QStringLiteral("Show library"), QKeySequence(Qt::CTRL | Qt::Key_L) },
        { QStringLiteral("Start or stop recording"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R) },
        { QStringLiteral("Pause or resume recording"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P) },
    };
    return table;
}
