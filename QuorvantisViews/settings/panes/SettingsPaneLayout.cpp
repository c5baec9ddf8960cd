// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsPaneLayout.h"

#include <QVBoxLayout>
#include <QWidget>

// Puts the rows into a zero-margin column whose widget becomes their parent and is itself returned
// without one.
QWidget *settingsRows(const QList<QWidget *> &rows)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget *row : rows)
        layout->addWidget(row);
    return content;
}
