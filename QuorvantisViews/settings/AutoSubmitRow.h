// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductSubmitKey.h>

#include <QWidget>

#include <functional>

class ProductPlainButton;
class QLabel;
class SettingsPicker;
class TintedSymbolCache;

// One application of the auto-submit rules, below the divider it paints at its top: its name (the
// id as tooltip), the key picker named
// "Auto-submit in <name>" at the trailing end of a 110 px frame, and the remove button
// ("minus.circle", tooltip "Remove <name>", named "Remove auto-submit for <name>"); 12 px between
// them, 14 px from every edge. It reports the user's choices and shows what it is given.
class AutoSubmitRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 14;
    static constexpr int spacing = 12;
    static constexpr int pickerFrameWidth = 110;
    static constexpr int removeSymbolSize = 16;

    struct Actions {
        std::function<void(ProductSubmitKey)> choose;
        std::function<void()> remove;
    };

    AutoSubmitRow(QString bundleIdentifier, Actions actions, TintedSymbolCache &symbols, QWidget *parent = nullptr);

    const QString &bundleIdentifier() const { return m_bundleIdentifier; }
    // Shows the application's name and its rule's key.
    void present(const QString &name, ProductSubmitKey key);

    QLabel &nameLabel() const { return *m_name; }
    SettingsPicker &picker() const { return *m_picker; }
    ProductPlainButton &removeButton() const { return *m_remove; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_bundleIdentifier;
    Actions m_actions;
    QLabel *m_name;
    SettingsPicker *m_picker;
    ProductPlainButton *m_remove;
};
