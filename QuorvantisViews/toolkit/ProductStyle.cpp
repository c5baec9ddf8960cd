// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductStyle.h"

#include "ProductFocusRing.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QStyleFactory>
#include <QStyleOption>

#include <initializer_list>

namespace {
using namespace Qt::Literals::StringLiterals;

// Fusion's frames have corners of 2 px; the ring inside them follows with its own.
constexpr qreal kStyleRingCornerRadius = 3;
// Fusion's outline stays: the ring lies against it, on the control's face.
constexpr qreal kStyleRingOutset = -1;

// The product's focus ring on a control of `option` while it has the keyboard focus.
void ringIfFocused(const QStyleOption &option, QPainter &painter)
{
    if (option.state & QStyle::State_HasFocus)
        paintFocusRing(painter, focusRingColor(option.palette), QRectF(option.rect),
                       FocusRingShape::roundedRectangle(kStyleRingCornerRadius), kStyleRingOutset);
}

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

void ProductStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                 const QWidget *widget) const
{
    // A button's ring goes round the whole of it; Fusion's faint frame round its label would only
    // blur it.
    if (element == PE_FrameFocusRect && qobject_cast<const QAbstractButton *>(widget))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // A framed text field: one without a frame (inside a picker, a spin box, a search box) belongs
    // to a control that shows the focus itself.
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    if (element == PE_PanelLineEdit && frame && frame->lineWidth > 0)
        ringIfFocused(*option, *painter);
}

void ProductStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_PushButton || element == CE_CheckBox || element == CE_RadioButton)
        ringIfFocused(*option, *painter);
}

void ProductStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                      const QWidget *widget) const
{
    if (const auto *slider = qstyleoption_cast<const QStyleOptionSlider *>(option); slider && control == CC_Slider) {
        QStyleOptionSlider shared = *slider;
        shared.palette = sharedPalette(slider->palette);
        // Equal palettes may stand at different groups; the group is not part of the identity.
        shared.palette.setCurrentColorGroup(slider->palette.currentColorGroup());
        QProxyStyle::drawComplexControl(control, &shared, painter, widget);
        return;
    }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ComboBox || control == CC_ToolButton || control == CC_SpinBox)
        ringIfFocused(*option, *painter);
}

const QPalette &ProductStyle::sharedPalette(const QPalette &palette) const
{
    for (const QPalette &known : std::as_const(m_sharedPalettes)) {
        if (known == palette)
            return known;
    }
    if (m_sharedPalettes.size() == kSharedPalettes)
        m_sharedPalettes.removeFirst();
    m_sharedPalettes.append(palette);
    return m_sharedPalettes.last();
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
