// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// The element through which a window's notices reach a screen reader. Qt 6.4 has no announcement
// event and its AT-SPI bridge drops alert events, but it reports an element of the alert role that
// becomes visible ("object:state-changed:showing"), which screen readers present. So this is an
// empty, zero-size child of the window with the alert role that paints nothing and takes no
// input; announce() names it with the text, then hides and shows it.
class ProductNoticeAlert final : public QWidget {
    Q_OBJECT

public:
    explicit ProductNoticeAlert(QWidget &window);

    void announce(const QString &text);
};
