// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryRow.h"

#include "PasteDeliveryPresentation.h"
#include "PasteHistoryPage.h"
#include "PasteHistoryRules.h"
#include "PasteTextButton.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/BorderlessMenuButton.h>
#include <QuorvantisViews/controls/RecordingMoreSymbol.h>
#include <QuorvantisViews/controls/SymbolView.h>
#include <QuorvantisViews/toolkit/ElidedSelectableLabel.h>
#include <QuorvantisViews/toolkit/ProductFocusRing.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>

namespace {
// Shows one receipt in columns of fixed width around a stretching text button, with a menu of
// actions at the end. The columns are filled once, in the constructor, so a changed receipt needs
// a new row. The text button and the menu actions first resolve a selection against the session,
// and do nothing if the receipt is no longer found. The row paints the text button's focus ring
// itself and follows the button's focus through an event filter.
constexpr qreal kFocusRingRadius = 6;

SemanticColor toneColor(PasteDeliveryPresentation::Tone tone)
{
    // There is no default case, so a compiler can warn when a new tone is not handled. A value
    // outside the enumeration would reach Q_UNREACHABLE, which is undefined behaviour.
    switch (tone) {
    case PasteDeliveryPresentation::Tone::neutral:
        return SemanticColor::secondary;
    case PasteDeliveryPresentation::Tone::success:
        return SemanticColor::green;
    case PasteDeliveryPresentation::Tone::failure:
        return SemanticColor::red;
    }
    Q_UNREACHABLE();
}
}

int PasteHistoryRow::naturalHeight()
{
    // The tallest of a text line, the icon and the actions button decides: with 17, 25 and 24 px
    // and a padding of 10, the height is 25 + 20 = 45. The list computes positions from this
    // number, so it must not depend on a single receipt.
    const int content = std::max({ QFontMetrics(productFont(ProductMetrics::body)).height(), iconFrame, actionsWidth });
    return content + 2 * verticalPadding;
}

// The column heading takes its width from here too, which keeps it over the times. Examples 40, 62
// and 55 px wide give 63.
int PasteHistoryRow::timeWidth()
{
    // Every row asks, and the page is made afresh at every visit: the examples are written and
    // measured again only when the font or the locale changed. Main thread only.
    static QString measuredFor;
    static int widest = 0;
    const QFont font = productFont(ProductMetrics::metadata);
    const QLocale locale;
    QString key = font.key() + u'|' + locale.name();
    if (key != measuredFor) {
        const QFontMetrics metrics(font);
        // Without the reset, a change to a smaller font would keep the old, larger width.
        widest = 0;
        for (const QString &example : pasteTimeExamples(locale))
            widest = std::max(widest, metrics.horizontalAdvance(example));
        measuredFor = std::move(key);
    }
    return widest + 1;
}

PasteHistoryRow::PasteHistoryRow(ProductSession &session, const PasteReceipt &receipt, quint64 generation,
                                 const ViewContext &context, std::function<void(const PasteHistorySelection &)> openDetails,
                                 QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_receipt(receipt)
    , m_generation(generation)
    , m_openDetails(std::move(openDetails))
    , m_destination(new QWidget)
    , m_icon(PasteHistoryPage::destinationIcon(receipt, context))
    , m_text(new PasteTextButton(receipt.text))
    , m_time(new SecondaryLabel)
    , m_status(nullptr)
    , m_menu(new QMenu(this))
    , m_actionsButton(new BorderlessMenuButton(new RecordingMoreSymbol(actionsWidth, context), m_menu))
{
    const PasteDeliveryPresentation presentation(receipt.delivery);

    const QString destinationHelp = pasteDestinationHelp(receipt);
    m_destination->setFixedWidth(destinationWidth);
    m_destination->setToolTip(destinationHelp);
    auto *destination = new QHBoxLayout(m_destination);
    destination->setContentsMargins(0, 0, 0, 0);
    destination->setSpacing(8);
    destination->addWidget(m_icon);
    // A name wider than the column ends in "…".
    auto *name = new ElidedSelectableLabel;
    name->setFont(productFont(ProductMetrics::body));
    name->setFullText(receipt.destination, destinationHelp);
    destination->addWidget(name, 1);

    const QString time = pasteTime(receipt.createdAt.toDateTime(), context.scheduler->clock().currentDateTime());
    m_time->setFont(productFont(ProductMetrics::metadata));
    m_time->setFixedWidth(timeWidth());
    m_time->setText(time);
    m_time->setAccessibleName(time);
    m_time->setToolTip(pasteDateTime(receipt.createdAt.toDateTime()));

    // Made here and not among the initialisers, because its symbol and colour come from the
    // presentation worked out above.
    m_status = new SymbolView(presentation.symbol, toneColor(presentation.tone), statusSymbolSize, *context.symbols);
    m_status->setFixedSize(statusWidth, statusWidth);
    m_status->setAccessibleName(pasteStatusName(presentation));
    m_status->setToolTip(presentation.detail);

    m_menu->setObjectName(QStringLiteral("pasteReceiptActionsMenu"));
    // Filled at each opening, so that the actions carry the generation the row has then; the list
    // may have given it a newer one since it was made.
    connect(m_menu, &QMenu::aboutToShow, this, &PasteHistoryRow::populate);
    m_actionsButton->setObjectName(QStringLiteral("pasteReceiptActions"));
    m_actionsButton->setAccessibleName(QStringLiteral("Paste receipt actions"));
    m_actionsButton->setToolTip(QStringLiteral("Paste receipt actions"));
    m_actionsButton->setFixedSize(actionsWidth, actionsWidth);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, verticalPadding, 0, verticalPadding);
    row->setSpacing(spacing);
    row->addWidget(m_destination);
    row->addWidget(m_text, 1);
    row->addWidget(m_time);
    row->addWidget(m_status);
    row->addWidget(m_actionsButton);
    // The same height the list gives the row in setGeometry, so the two cannot disagree.
    setFixedHeight(naturalHeight());

    m_text->installEventFilter(this);
    connect(m_text, &QAbstractButton::clicked, this, [this] {
        // Taken at the click and not when the row is made, for the same reason as in the menu.
        const PasteHistorySelection chosen = selection();
        if (resolve(chosen))
            m_openDetails(chosen);
    });
}

std::optional<PasteReceipt> PasteHistoryRow::resolve(const PasteHistorySelection &selection) const
{
    // The answer comes from the session, not from the receipt the row was built with, and is empty
    // when the selection no longer resolves.
    return selection.receipt(m_session);
}

void PasteHistoryRow::populate()
{
    // Fixed while the menu is open: should the generation change meanwhile, the actions still
    // carry the old one, and resolve() decides whether it holds.
    const PasteHistorySelection chosen = selection();
    // Deletes the actions of the last opening together with their connections; otherwise each
    // opening would add three more.
    m_menu->clear();
    QAction *details = m_menu->addAction(QStringLiteral("View details"));
    details->setObjectName(QStringLiteral("viewDetails"));
    connect(details, &QAction::triggered, this, [this, chosen] {
        if (resolve(chosen))
            m_openDetails(chosen);
    });
    QAction *copy = m_menu->addAction(QStringLiteral("Copy text"));
    copy->setObjectName(QStringLiteral("copyText"));
    // The row's own receipt decides how the entry looks. The handler tests the text again on the
    // resolved receipt, which is the one copied.
    copy->setEnabled(!m_receipt.text.isEmpty());
    connect(copy, &QAction::triggered, this, [this, chosen] {
        if (const std::optional<PasteReceipt> receipt = resolve(chosen); receipt && !receipt->text.isEmpty())
            m_session.copy(receipt->text);
    });
    // Destructive, without a confirmation: the row stays until the session removes the receipt.
    QAction *remove = m_menu->addAction(QStringLiteral("Delete receipt"));
    remove->setObjectName(QStringLiteral("deleteReceipt"));
    // The row does not remove itself. The session's change reaches the page, whose refresh hands
    // the list new entries, and the list drops the row with a deferred deletion, so it still
    // exists when this handler returns.
    connect(remove, &QAction::triggered, this, [this, chosen] {
        if (const std::optional<PasteReceipt> receipt = resolve(chosen))
            m_session.deleteReceipt(*receipt);
    });
}

bool PasteHistoryRow::eventFilter(QObject *watched, QEvent *event)
{
    // The ring lies outside the button, on the row's own surface, so the button's repaint would
    // not draw or erase it.
    if (watched == m_text && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update();
    return QWidget::eventFilter(watched, event);
}

void PasteHistoryRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The button is a direct child, so its geometry is already in the coordinates the row paints
    // in.
    productFocusRing(painter, *m_text, QRectF(m_text->geometry()), FocusRingShape::roundedRectangle(kFocusRingRadius),
                     focusRingOutset);
}
