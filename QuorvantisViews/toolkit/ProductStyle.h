// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QProxyStyle>

// The application's style: Fusion, except that the extension arrows of menu bars and tool bars,
// which every menu bar asks for when it is made, are read from Qt's own images as the PNGs they
// are. Fusion adds them with QIcon::addFile, whose reader guesses a file's format by loading every
// image-format plugin of the system first, which held up the first window by several milliseconds.
class ProductStyle final : public QProxyStyle {
public:
    ProductStyle();

    QIcon standardIcon(StandardPixmap standardIcon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;
};
