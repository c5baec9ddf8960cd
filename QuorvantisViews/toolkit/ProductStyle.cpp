// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductStyle.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <initializer_list>

namespace {
using namespace Qt::Literals::StringLiterals;

// Qt's arrow `stem` in each of its sizes, read as PNG without a guess at the format.
QIcon extensionArrow(const QString &stem, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        QImageReader reader(u":/qt-project.org/styles/commonstyle/images/"_s + stem + u'-' + QString::number(size)
                                + u".png"_s,
                            "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}
}

ProductStyle::ProductStyle()
    : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
{
}

QIcon ProductStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption *option, const QWidget *widget) const
{
    const bool rightToLeft = option ? option->direction == Qt::RightToLeft : QGuiApplication::isRightToLeft();
    if (standardIcon == SP_ToolBarHorizontalExtensionButton)
        return extensionArrow(rightToLeft ? u"toolbar-ext-h-rtl"_s : u"toolbar-ext-h"_s, { 8, 16, 32 });
    if (standardIcon == SP_ToolBarVerticalExtensionButton)
        return extensionArrow(u"toolbar-ext-v"_s, { 5, 10, 20 });
    return QProxyStyle::standardIcon(standardIcon, option, widget);
}
