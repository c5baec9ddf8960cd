// SPDX-License-Identifier: GPL-3.0-or-later
#include "AutoSubmitRow.h"

#include "SettingsPicker.h"

#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {
// Lays out one application's rule and turns clicks and picks into calls of the two given actions.
// Nothing is stored on a pick: the owner changes the rule and hands the result back through
// present. The row also paints what its children cannot, the divider at its top and the focus ring
// around the remove button.
constexpr int kAutoSubmitRowRingOutset = 3;
}

AutoSubmitRow::AutoSubmitRow(QString bundleIdentifier, Actions actions, TintedSymbolCache &symbols, QWidget *parent)
    : QWidget(parent)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_actions(std::move(actions))
    , m_name(new QLabel)
    , m_picker(new SettingsPicker)
    , m_remove(new ProductPlainButton)
{
    // Reads the member, since the parameter has already been moved from.
    m_name->setToolTip(m_bundleIdentifier);
    // A name that contains markup is shown literally.
    m_name->setTextFormat(Qt::PlainText);
    // The label's own width is ignored, so a long name cannot widen the row; the name gets
    // whatever the picker and the button leave.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Each item shows the title and carries the key's string as its data, which the activated
    // handler turns back into a key and present searches for.
    for (const ProductSubmitKey key : allProductSubmitKeys())
        m_picker->addItem(title(key), toString(key));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_remove->setSymbol(QStringLiteral("minus.circle"), removeSymbolSize, symbols);

    auto *pickerFrame = new QWidget;
    pickerFrame->setFixedWidth(pickerFrameWidth);
    auto *pickerLayout = new QHBoxLayout(pickerFrame);
    pickerLayout->setContentsMargins(0, 0, 0, 0);
    pickerLayout->addStretch(1);
    pickerLayout->addWidget(m_picker);

    auto *layout = new QHBoxLayout(this);
    // The top margin adds the divider's thickness, so the padding starts below the painted line.
    layout->setContentsMargins(padding, ProductDivider::thickness + padding, padding, padding);
    layout->setSpacing(spacing);
    layout->addWidget(m_name, 1);
    layout->addWidget(pickerFrame);
    layout->addWidget(m_remove);

    // activated comes only from the user's own choice, not from setCurrentIndex, so present can
    // set the picker without reporting a choice back.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (const std::optional<ProductSubmitKey> key = productSubmitKeyFromString(m_picker->itemData(index).toString()))
            m_actions.choose(*key);
    });
    connect(m_remove, &ProductPlainButton::clicked, this, [this] { m_actions.remove(); });
    m_remove->installEventFilter(this);
}

void AutoSubmitRow::present(const QString &name, ProductSubmitKey key)
{
    m_name->setText(name);
    m_picker->setAccessibleName(QStringLiteral("Auto-submit in ") + name);
    m_picker->setCurrentIndex(m_picker->findData(toString(key)));
    m_remove->setToolTip(QStringLiteral("Remove ") + name);
    m_remove->setAccessibleName(QStringLiteral("Remove auto-submit for ") + name);
}

// The ring lies outside the button, in the row's area, so a focus change must repaint the row as
// well. The event is only observed and still reaches the button.
bool AutoSubmitRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_remove && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void AutoSubmitRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    ProductDivider::paint(painter, QRect(0, 0, width(), ProductDivider::thickness), *this);
    // Painted by the row because a child widget cannot draw beyond its own rectangle, and the ring
    // stands 3 px outside the button.
    productFocusRing(painter, *m_remove, QRectF(m_remove->geometry()), FocusRingShape::circle(), kAutoSubmitRowRingOutset);
}
