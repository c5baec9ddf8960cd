// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/update/ProductUpdaterCoordinator.h>

#include <QAbstractButton>
#include <QMetaObject>
#include <QPointer>

class TintedSymbolCache;

// The sidebar's offer of a waiting software update, "Update Quorvantis" (tooltip "An update is
// available"): a white "arrow.down" on an accent capsule 26 px wide and high, which shows "Update"
// instead while the pointer is over it, in a frame of at least 32 × 32 px that takes the clicks.
// Pressing it asks the coordinator for a check. It follows the coordinator it is given: hidden
// without one or without an available update, disabled while no check can start.
class SidebarUpdateButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int capsuleHeight = 26;
    static constexpr int frameSize = 32;
    static constexpr int textPadding = 10;

    explicit SidebarUpdateButton(TintedSymbolCache &symbols, QWidget *parent = nullptr);

    // Follows `updater` from now on, in place of the one before; null: none.
    void setUpdater(ProductUpdaterCoordinator *updater);
    ProductUpdaterCoordinator *updater() const { return m_updater; }

    bool hovered() const { return m_hovered; }
    // The capsule, centred in the button.
    QRectF capsule() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void present();
    void setHovered(bool hovered);
    int capsuleWidth() const;

    TintedSymbolCache &m_symbols;
    QPointer<ProductUpdaterCoordinator> m_updater;
    QMetaObject::Connection m_changes;
    bool m_hovered = false;
};
