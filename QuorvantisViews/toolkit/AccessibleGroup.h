// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// A container that assistive technologies read as one named group (Grouping, AT-SPI "panel")
// whose children stay reachable, named by its accessible name. Qt gives a plain widget no role;
// the role comes from an accessibility factory, installed once by the first group made, which
// also serves every class derived from this one.
class AccessibleGroup : public QWidget {
    Q_OBJECT

public:
    explicit AccessibleGroup(const QString &name, QWidget *parent = nullptr);
};
