// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductNoticeRow.h"

#include "NoticeAccessibility.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductActivityIndicator.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/TintedSymbolCache.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>

namespace {
// Lays out one notice as an icon, its text and its controls, and paints the banner's background
// and the focus rings of its plain buttons. setNotice() is the way in: it stores the notice, then
// brings icon, action buttons, text, controls and tab order in line with it. The text has two
// forms, a one-line title and a scrolling full text, and `m_expanded` decides which is visible.
// The event filter serves both the full text, measured again when its width changes, and the focus
// rings.
constexpr int kIconSize = 16;
// 12 px, centred by its 16 px box in the same column as the symbols.
constexpr qreal kProgressDiameter = 0.75 * kIconSize;
constexpr int kProductNoticeRowSpacing = 8;
constexpr int kHorizontalInset = 12;
constexpr int kVerticalInset = 8;
constexpr qreal kCornerRadius = 10;
constexpr qreal kErrorFillOpacity = 0.08;
constexpr qreal kFillOpacity = 0.035;
constexpr qreal kOutlineOpacity = 0.08;
constexpr qreal kOutlineWidth = 0.5;
constexpr int kDismissSize = 18;
constexpr int kDismissSymbolSize = 9;
constexpr qreal kControlRingRadius = 5;
constexpr qreal kTextButtonRingOutset = 3;
// The flexible space before the trailing controls: at least 8 px, and the layout's 8 px spacing,
// which a box layout puts once around a spacer, not on each side of it.
constexpr int kProductNoticeRowMinimumSpace = 2 * kProductNoticeRowSpacing;
}

// The prefix says in words what sighted users learn from the icon and tint; the detail is not part
// of the name.
QString ProductNoticeRow::accessibleNameOf(const ProductNotice &notice)
{
    return notice.severity == ProductNotice::Severity::error ? QStringLiteral("Error: ") + notice.title : notice.title;
}

// Even without a detail, a title too long by user-perceived characters can be expanded.
bool ProductNoticeRow::offersExpansion(const ProductNotice &notice)
{
    return notice.detail.has_value() || exceedsGraphemeCount(notice.title, longTitle);
}

// Hidden notices take precedence: (2, true) gives the count, (0, true) "Fewer" and (0, false) no
// control.
ProductNoticeRow::MoreNoticesControl ProductNoticeRow::moreNoticesControl(int hiddenCount, bool collapsible)
{
    if (hiddenCount >= 1)
        return MoreNoticesControl::count;
    return collapsible ? MoreNoticesControl::fewer : MoreNoticesControl::none;
}

QString ProductNoticeRow::countHint(int hiddenCount)
{
    return hiddenCount == 1 ? QStringLiteral("Shows 1 more notice") : QStringLiteral("Shows %1 more notices").arg(hiddenCount);
}

// Short text still gets the minimum height; text taller than the maximum is cut to it and scrolls.
int ProductNoticeRow::textViewHeight(int textHeight)
{
    return std::clamp(textHeight, minimumTextHeight, maximumTextHeight);
}

// The child widgets are made without a parent; adding them to the layout, or handing the full text
// to the scroll view, gives them their place in the row. The order of adding is the visual order
// from left to right.
ProductNoticeRow::ProductNoticeRow(ProductSession &session, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(context)
    , m_layout(new QHBoxLayout(this))
    , m_symbol(new QLabel)
    , m_progress(new ProductActivityIndicator(kProgressDiameter, context))
    , m_title(new ElidedSelectableLabel)
    , m_scroll(new ProductScrollView(*context.desktopSettings))
    , m_fullText(new QLabel)
    , m_more(makePlainButton(QStringLiteral("noticeMore")))
    , m_space(new QSpacerItem(kProductNoticeRowMinimumSpace, 0, QSizePolicy::Expanding, QSizePolicy::Minimum))
    , m_count(makePlainButton(QStringLiteral("noticeCount")))
    , m_actionLayout(new QHBoxLayout)
    , m_dismiss(makePlainButton(QStringLiteral("noticeDismiss")))
{
    installNoticeAccessibility();
    setFont(productFont(ProductMetrics::body));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_symbol->setFixedSize(kIconSize, kIconSize);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_progress->setFixedSize(kIconSize, kIconSize);

    m_title->setObjectName(QStringLiteral("noticeTitle"));
    m_fullText->setObjectName(QStringLiteral("noticeText"));
    // Messages are shown literally, so a "<" in one is not taken as markup.
    m_fullText->setTextFormat(Qt::PlainText);
    m_fullText->setWordWrap(true);
    m_fullText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_fullText->setFocusPolicy(Qt::NoFocus);
    m_fullText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_scroll->setObjectName(QStringLiteral("noticeTextView"));
    // Its text is read as the banner's; the keyboard reaches the banner's controls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setContent(m_fullText);
    // The wrapped text's height depends on the viewport's width, so its resize events are watched.
    m_scroll->viewport()->installEventFilter(this);
    // The range can change after the position was set, once the layout gives the text its size;
    // this keeps the view at the end.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (m_scrollsToEnd)
            m_scroll->verticalScrollBar()->setValue(maximum);
    });

    connect(m_more, &QAbstractButton::clicked, this, [this] { setExpanded(!m_expanded); });
    connect(m_count, &QAbstractButton::clicked, this, [this] {
        // Banners other than the first get an empty function, and calling one would throw.
        if (m_toggleAll)
            m_toggleAll();
    });
    m_dismiss->setSymbol(QStringLiteral("xmark"), kDismissSymbolSize, *context.symbols);
    m_dismiss->setFixedSize(kDismissSize, kDismissSize);
    m_dismiss->setToolTip(QStringLiteral("Dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss error"));
    // The banner does not remove itself: it clears the session's error, and the notice area drops
    // the banner when it next reads the session.
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { m_session.setErrorMessage(std::nullopt); });

    m_actionLayout->setContentsMargins(0, 0, 0, 0);
    m_actionLayout->setSpacing(kProductNoticeRowSpacing);
    m_layout->setContentsMargins(kHorizontalInset, kVerticalInset, kHorizontalInset, kVerticalInset);
    m_layout->setSpacing(kProductNoticeRowSpacing);
    m_layout->addWidget(m_symbol);
    m_layout->addWidget(m_progress);
    m_layout->addWidget(m_title);
    // The only item with a stretch factor, so the expanded text takes the free width.
    m_layout->addWidget(m_scroll, 1);
    m_layout->addWidget(m_more);
    m_layout->addSpacerItem(m_space);
    m_layout->addWidget(m_count);
    m_layout->addLayout(m_actionLayout);
    m_layout->addWidget(m_dismiss);
    // The one-line title is the form to start with; showText() switches between the two.
    m_scroll->hide();
}

ProductPlainButton *ProductNoticeRow::makePlainButton(const QString &objectName)
{
    auto *button = new ProductPlainButton;
    button->setObjectName(objectName);
    // Its focus ring is painted here, around it.
    button->installEventFilter(this);
    return button;
}

void ProductNoticeRow::setNotice(const ProductNotice &notice, int hiddenCount, bool collapsible,
                                 std::function<void()> toggleAll)
{
    // Compared before `m_notice` is overwritten, or the texts would always be equal.
    const bool textChanged = notice.fullText() != m_notice.fullText();
    m_notice = notice;
    m_hiddenCount = hiddenCount;
    m_collapsible = collapsible;
    m_toggleAll = std::move(toggleAll);
    setAccessibleName(accessibleNameOf(notice));
    showIcon();
    rebuildActions();
    // A new message starts in the default form, while one that only had its buttons or count
    // changed stays as the user left it.
    if (textChanged)
        m_expanded = m_startsExpanded;
    showText();
    showControls();
    // Comes after rebuildActions(), since new buttons are not in the chain yet.
    chainTabOrder();
    // The background depends on the severity, which may have changed without any child changing.
    update();
}

void ProductNoticeRow::setExpanded(bool expanded)
{
    // The exchange stores the new value and returns the old one, so an unchanged state costs no
    // new layout.
    if (std::exchange(m_expanded, expanded) == expanded)
        return;
    showText();
    showControls();
}

// Applies to the present notice at once and to each later one whose text differs.
void ProductNoticeRow::setStartsExpanded(bool startsExpanded)
{
    m_startsExpanded = startsExpanded;
    setExpanded(startsExpanded);
}

// Moves the bar at once; while set, the range handler made in the constructor holds it at the end.
void ProductNoticeRow::setScrollsToEnd(bool scrollsToEnd)
{
    if (std::exchange(m_scrollsToEnd, scrollsToEnd) == scrollsToEnd)
        return;
    QScrollBar &bar = *m_scroll->verticalScrollBar();
    bar.setValue(scrollsToEnd ? bar.maximum() : bar.minimum());
}

// The symbol and the progress indicator exclude each other. The symbol's colour is baked into its
// pixmap, which is why changeEvent() calls this again for a new palette.
void ProductNoticeRow::showIcon()
{
    m_progress->setVisible(m_notice.severity == ProductNotice::Severity::progress);
    m_symbol->setVisible(m_notice.severity != ProductNotice::Severity::progress);
    if (m_notice.severity == ProductNotice::Severity::warning) {
        m_symbol->setPixmap(m_context.symbols->pixmap(QStringLiteral("wifi.exclamationmark"),
                                                      semanticColor(SemanticColor::secondary, *this), kIconSize,
                                                      devicePixelRatioF()));
    } else if (m_notice.severity == ProductNotice::Severity::error) {
        m_symbol->setPixmap(m_context.symbols->pixmap(QStringLiteral("exclamationmark.circle.fill"),
                                                      semanticColor(SemanticColor::orange, *this), kIconSize,
                                                      devicePixelRatioF()));
    }
}

void ProductNoticeRow::showText()
{
    m_title->setFullText(m_notice.title, m_notice.fullText());
    m_fullText->setText(m_notice.fullText());
    m_title->setVisible(!m_expanded);
    m_scroll->setVisible(m_expanded);
    // Expanded text can be many lines high, so the icon and controls stay beside its first line
    // instead of its middle.
    const Qt::Alignment alignment = m_expanded ? Qt::AlignTop : Qt::AlignVCenter;
    // The casts give the list one element type, as the members are pointers to different classes.
    for (QWidget *item : { static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_progress),
                           static_cast<QWidget *>(m_title), static_cast<QWidget *>(m_more),
                           static_cast<QWidget *>(m_count), static_cast<QWidget *>(m_dismiss) })
        m_layout->setAlignment(item, alignment);
    m_layout->setAlignment(m_actionLayout, alignment);
    // Collapsed, the spacer pushes the trailing controls to the right edge; expanded, it shrinks
    // to nothing and leaves the width to the text.
    m_space->changeSize(m_expanded ? 0 : kProductNoticeRowMinimumSpace, 0, m_expanded ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                        QSizePolicy::Minimum);
    // A spacer's changed size takes effect only once its layout is invalidated.
    m_layout->invalidate();
    if (m_expanded) {
        // Measured here as well, because the filter ignores resizes while the row is collapsed.
        measureText();
        QScrollBar &bar = *m_scroll->verticalScrollBar();
        bar.setValue(m_scrollsToEnd ? bar.maximum() : bar.minimum());
    } else {
        m_textHeight = 0;
    }
}

void ProductNoticeRow::showControls()
{
    // Depends on the notice and not on the present form, so the button remains as "Less" after
    // expanding.
    m_more->setVisible(offersExpansion(m_notice));
    m_more->setText(m_expanded ? QStringLiteral("Less") : QStringLiteral("More"));
    m_more->setAccessibleDescription(m_expanded ? QStringLiteral("Shows one line") : QStringLiteral("Shows the full message"));

    const MoreNoticesControl control = moreNoticesControl(m_hiddenCount, m_collapsible);
    m_count->setVisible(control != MoreNoticesControl::none);
    // With two hidden notices the button reads "+2". The other branch also runs when the button is
    // hidden, where its text does not matter.
    if (control == MoreNoticesControl::count) {
        m_count->setText(QStringLiteral("+%1").arg(m_hiddenCount));
        m_count->setAccessibleDescription(countHint(m_hiddenCount));
    } else {
        m_count->setText(QStringLiteral("Fewer"));
        m_count->setAccessibleDescription(QStringLiteral("Shows only the first notice"));
    }
    m_dismiss->setVisible(m_notice.dismissible);
}

void ProductNoticeRow::rebuildActions()
{
    // Buttons are replaced only when the list of actions differs, so an ordinary session change
    // does not take keyboard focus from a button in use.
    if (m_shownActions != m_notice.actions) {
        qDeleteAll(m_actions);
        m_actions.clear();
        for (const ProductNotice::Action action : m_notice.actions) {
            // Shown as it stands: a button reads "&" as the mark of its shortcut letter.
            auto *button = new QPushButton(QString(action.title()).replace(u'&', QStringLiteral("&&")));
            button->setObjectName(QStringLiteral("noticeAction"));
            button->setFont(productFont(ProductMetrics::metadata));
            button->setAccessibleName(action.accessibilityTitle());
            button->setToolTip(action.tooltip());
            button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            // The action is copied into the handler, so it does not refer to the loop's variable.
            connect(button, &QPushButton::clicked, this, [this, action] { action.perform(m_session); });
            m_actionLayout->addWidget(button);
            m_actions.append(button);
        }
        m_shownActions = m_notice.actions;
        // A screen reader reads the children in the order they were added: the dismiss button,
        // made first, moves back behind the new buttons.
        m_dismiss->raise();
    }
    // Runs on every call, as the session's state can change while the actions stay the same. The
    // indexes match because the buttons were made from this list in its order.
    for (qsizetype index = 0; index < m_actions.size(); ++index)
        m_actions[index]->setEnabled(!m_notice.actions[index].isDisabled(m_session));
}

// Links neighbours in pairs: with two actions the order is More, count, first action, second
// action, dismiss. Hidden buttons stay in the chain, and Tab passes over them.
void ProductNoticeRow::chainTabOrder()
{
    QList<QWidget *> order { m_more, m_count };
    for (QPushButton *button : std::as_const(m_actions))
        order.append(button);
    order.append(m_dismiss);
    for (qsizetype index = 1; index < order.size(); ++index)
        QWidget::setTabOrder(order[index - 1], order[index]);
}

void ProductNoticeRow::measureText()
{
    // Gives the height of the full text wrapped at the present width, before it is limited to the
    // scroll view's range.
    m_textHeight = m_fullText->heightForWidth(m_scroll->viewport()->width());
    m_scroll->setFixedHeight(textViewHeight(m_textHeight));
    // Measured while the row itself is laid out, when the scroll view's new height does not
    // reach the layouts above: the row tells them.
    updateGeometry();
}

void ProductNoticeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = semanticColor(SemanticColor::primary, *this);
    const bool error = m_notice.severity == ProductNotice::Severity::error;
    painter.setBrush(error ? atOpacity(semanticColor(SemanticColor::orange, *this), kErrorFillOpacity)
                           : atOpacity(primary, kFillOpacity));
    painter.setPen(QPen(atOpacity(primary, kOutlineOpacity), kOutlineWidth));
    // A pen is centred on its path, so the rectangle moves in by half the width: 0.25 px for the
    // 0.5 px outline, which then lies wholly inside the widget.
    const qreal half = kOutlineWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), kCornerRadius, kCornerRadius);

    const FocusRingShape ring = FocusRingShape::roundedRectangle(kControlRingRadius);
    // These rings sit 3 px outside the buttons, within the row's 8 px insets; the dismiss button's
    // ring has no outset.
    for (ProductPlainButton *button : { m_more, m_count })
        productFocusRing(painter, *button, button->geometry(), ring, kTextButtonRingOutset);
    productFocusRing(painter, *m_dismiss, m_dismiss->geometry(), ring, 0);
}

void ProductNoticeRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The background needs nothing here, as paintEvent() reads its colours afresh each time.
    if (event->type() == QEvent::PaletteChange)
        showIcon();
}

// Returns false throughout, so the watched widgets still handle their own events.
bool ProductNoticeRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && m_expanded)
        measureText();
    else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        update();
    return false;
}
