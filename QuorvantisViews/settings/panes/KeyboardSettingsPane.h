// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class ProductSession;
class QLabel;

// The Keyboard shortcuts settings pane: the recording shortcut's own settings, when the shell
// provides them, then the application menu's key combinations, which only inform.
class KeyboardSettingsPane final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowSpacing = 15;

    KeyboardSettingsPane(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    // The key combinations as shown, in order.
    QList<QLabel *> keyLabels() const { return m_keys; }

private:
    QList<QLabel *> m_keys;
};
