// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QComboBox>

class QItemSelection;

// A settings menu picker: a combo box whose label is not shown but names it. Qt's own combo box
// tells assistive technologies on Linux its current text as its name (the label goes by a
// relation); this one is read as a combo box named by its accessible name, its current text as
// its value, and its list of choices as its child. The list opens (by a click, a key or the
// ShowMenu action) named as the picker, in its window's appearance, with the current choice
// focused and announced; a choice pressed by its action is chosen; Escape closes only the list,
// before any window-wide Escape shortcut.
class SettingsPicker final : public QComboBox {
    Q_OBJECT

public:
    explicit SettingsPicker(QWidget *parent = nullptr);

    void showPopup() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void chooseSelected(const QItemSelection &selected);
};
