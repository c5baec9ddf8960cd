// SPDX-License-Identifier: GPL-3.0-or-later
#include "SearchField.h"

#include "ProductPlainButton.h"

#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace {
// Builds a search box from a line edit and a clear button, and paints the box, the search symbol
// and the focus rings itself. Text changes flow from the line edit, through the button's
// visibility, to the field's own signal. Focus runs both ways: the event filter reports the line
// edit's focus changes to the caller's binding, and followFocusBinding applies the binding's state
// to the line edit. Escape is handled in the same filter and ends in a click on the clear button.
constexpr int searchFieldSymbolSize = ProductMetrics::body;
constexpr qreal cornerRadius = 7;
}

SearchField::SearchField(const QString &placeholder, const ViewContext &context, std::optional<FocusBinding> focus,
                         QWidget *parent)
    : QWidget(parent)
    , m_focus(std::move(focus))
    , m_symbols(*context.symbols)
    , m_symbolSpace(new QSpacerItem(searchFieldSymbolSize, searchFieldSymbolSize, QSizePolicy::Fixed, QSizePolicy::Fixed))
    , m_lineEdit(new QLineEdit(this))
    , m_clearButton(new ProductPlainButton({}, this))
{
    m_lineEdit->setFrame(false);
    m_lineEdit->setPlaceholderText(placeholder);
    m_lineEdit->setAccessibleName(placeholder);
    // On macOS the native focus ring would otherwise appear inside the box, next to the one
    // painted here.
    m_lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette editPalette = m_lineEdit->palette();
    // Lets the rounded fill painted by the field show through the line edit.
    editPalette.setColor(QPalette::Base, Qt::transparent);
    m_lineEdit->setPalette(editPalette);
    m_lineEdit->installEventFilter(this);

    m_clearButton->setSymbol(QStringLiteral("xmark.circle.fill"), searchFieldSymbolSize, *context.symbols);
    m_clearButton->setAccessibleName(QStringLiteral("Clear search"));
    m_clearButton->setToolTip(QStringLiteral("Clear search"));
    m_clearButton->installEventFilter(this);
    // The field starts without text, and the text handler below shows the button once there is
    // some.
    m_clearButton->hide();

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(9, 7, 9, 7);
    row->setSpacing(7);
    // Holds the place of the search symbol in the row; painting reads this item's geometry to know
    // where to draw it.
    row->addSpacerItem(m_symbolSpace);
    // A box layout puts no spacing next to a spacer item.
    row->addSpacing(7);
    row->addWidget(m_lineEdit, 1);
    row->addWidget(m_clearButton);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    connect(m_clearButton, &QAbstractButton::clicked, this, [this] {
        // Emptying the text hides the button, which would hand its focus to the next control.
        m_lineEdit->setFocus(Qt::OtherFocusReason);
        // Clearing fires the handler below, which hides the button and passes the change on to the
        // caller.
        m_lineEdit->clear();
    });
    connect(m_lineEdit, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The button is updated before the signal goes out, so a listener sees the field in its
        // new state.
        m_clearButton->setVisible(!text.isEmpty());
        Q_EMIT textChanged(text);
    });
}

QString SearchField::text() const
{
    return m_lineEdit->text();
}

void SearchField::setText(const QString &text)
{
    m_lineEdit->setText(text);
}

void SearchField::followFocusBinding()
{
    if (m_focus) {
        // Focus moves only where the binding and the line edit disagree. The resulting focus event
        // comes back through the event filter, which writes the same state to the binding.
        if (m_focus->get() && !m_lineEdit->hasFocus())
            m_lineEdit->setFocus(Qt::OtherFocusReason);
        else if (!m_focus->get() && m_lineEdit->hasFocus())
            m_lineEdit->clearFocus();
    }
    // The outline depends on the binding, which may have changed even though the keyboard focus
    // did not move.
    update();
}

bool SearchField::isFocused() const
{
    // With a binding its state wins, even while the line edit's real focus differs.
    return m_focus ? m_focus->get() : m_ownFocus;
}

bool SearchField::holdsEscape() const
{
    return m_focus && m_focus->get() && !m_lineEdit->text().isEmpty();
}

bool SearchField::eventFilter(QObject *watched, QEvent *event)
{
    // The cast is valid only for key events, so this may be called only in the two key cases
    // below.
    const auto isEscape = [event] { return static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape; };
    if (watched == m_lineEdit) {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut: {
            const bool focused = event->type() == QEvent::FocusIn;
            // Recorded with or without a binding; isFocused reads it only when there is none.
            m_ownFocus = focused;
            if (m_focus)
                m_focus->set(focused);
            update();
            break;
        }
        // Holding Escape means taking it before any shortcut of the window sees it.
        case QEvent::ShortcutOverride:
            if (isEscape() && holdsEscape()) {
                // Accepting the override makes Qt deliver Escape as an ordinary key press, which
                // the next case handles.
                event->accept();
                return true;
            }
            break;
        case QEvent::KeyPress:
            if (isEscape() && holdsEscape()) {
                // Going through the button runs the same steps as a mouse click: focus to the line
                // edit, then clearing.
                m_clearButton->click();
                return true;
            }
            break;
        default:
            break;
        }
    } else if (watched == m_clearButton && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The button's ring is painted by the field, outside the button, so the field must repaint
        // when the button's focus changes.
        update();
    }
    return QWidget::eventFilter(watched, event);
}

void SearchField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = semanticColor(SemanticColor::primary, *this);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    painter.fillPath(shape, atOpacity(primary, 0.035));

    // Focused, the product's ring takes the outline's place.
    if (isFocused()) {
        paintFocusRing(painter, focusRingColor(palette()), rect(), FocusRingShape::roundedRectangle(cornerRadius), 0);
    } else {
        painter.setPen(QPen(atOpacity(primary, 0.10), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1 px pen is centred on its path, so insetting by half a pixel keeps the whole stroke
        // inside the widget. The radius shrinks by the same half, to 6.5, to stay parallel to the
        // fill's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
    }

    const QPixmap symbol = m_symbols.pixmap(QStringLiteral("magnifyingglass"),
                                                     semanticColor(SemanticColor::secondary, *this), searchFieldSymbolSize,
                                                     devicePixelRatioF());
    QRectF target(QPointF(), symbol.deviceIndependentSize());
    // The spacer's geometry is set by the layout, so the symbol follows the row when the field is
    // resized.
    target.moveCenter(QRectF(m_symbolSpace->geometry()).center());
    painter.drawPixmap(target.topLeft(), symbol);

    // A hidden button still has a geometry, so its visibility is checked before a ring is drawn
    // there.
    if (m_clearButton->isVisible())
        productFocusRing(painter, *m_clearButton, m_clearButton->geometry(), FocusRingShape::circle(), 2);
}
