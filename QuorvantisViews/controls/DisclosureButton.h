// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QToolButton>

// The title of a section that opens and closes below it ("Advanced"): a flat, checkable tool
// button whose arrow points right while the section is closed and down while it is open. A screen
// reader reads it as an expandable button, expanded or collapsed, and hears the change when it
// opens or closes; its press action, like a click or Space, opens or closes it.
class DisclosureButton final : public QToolButton {
    Q_OBJECT

public:
    explicit DisclosureButton(const QString &title, QWidget *parent = nullptr);
};
