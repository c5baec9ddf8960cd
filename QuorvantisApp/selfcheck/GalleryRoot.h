// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

// What the self-check's galleries render: their content on the window background colour, filling
// the whole area, always in the look of the window in front (the Inactive colours follow the
// Active ones), since the galleries' windows are never activated. Everything else of the palette
// is inherited, so the content follows its window's appearance.
class GalleryRoot final : public QWidget {
    Q_OBJECT

public:
    explicit GalleryRoot(QWidget *content, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void keepActiveLook();
};
