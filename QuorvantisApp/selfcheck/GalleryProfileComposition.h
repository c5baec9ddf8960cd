// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class ProductRootView;
class ProductSession;
struct ViewContext;

// The full gallery's "profile" state: the root view with the profile menu laid over its
// bottom-leading corner, 10 px from the leading edge and 65 px above the bottom, on the regular
// material in a rounded rectangle of radius 12 with a 1 px outline of black at 0.1.
class GalleryProfileComposition final : public QWidget {
    Q_OBJECT

public:
    GalleryProfileComposition(ProductSession &session, const ViewContext &context, QWidget *parent = nullptr);

    ProductRootView &rootView() const { return *m_root; }
    QWidget &card() const { return *m_card; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProductRootView *m_root;
    QWidget *m_card;
};
