// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteReceiptDetails.h"

#include "PasteDeliveryPresentation.h"
#include "PasteHistoryRules.h"

#include <QuorvantisProduct/model/OriginStation.h>
#include <QuorvantisProduct/model/PasteSubmission.h>
#include <QuorvantisProduct/model/SettingsPage.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewContext.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Shows one receipt as a column of rows and follows the session while it is open. The constructor
// builds the fixed frame, then refresh resolves the selection and calls build when the resolved
// receipt differs from m_shown. The static rows function decides which rows appear and in what
// order, and build turns each into widgets under m_column, so replacing that one widget replaces
// them all. Leaving goes through m_dismiss, whether by the back button, Escape or the settings
// link.
constexpr int kBackButtonSize = 28;

// Returns the label it was given, so that a call can be nested in addWidget. Plain text format
// keeps markup in a receipt's context from being interpreted.
QLabel *wrappedLabel(QLabel *label, int pixelSize)
{
    label->setFont(productFont(pixelSize));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The text as rich text of its own, so that its lines are spaced apart: every character as typed,
// its own line breaks and blanks kept.
QString spacedText(const QString &text)
{
    // The pasted text is escaped, so "<b>" appears as typed instead of turning bold. It is also
    // filled in last: were it inserted before the spacing, a "%1" inside the text would be taken
    // for a placeholder.
    return QStringLiteral("<p style=\"white-space:pre-wrap; line-height:%1px; -qt-line-height-type:line-distance;\">%2</p>")
        .arg(PasteReceiptDetails::textLineSpacing)
        .arg(text.toHtmlEscaped());
}
}

QList<PasteReceiptDetails::Row> PasteReceiptDetails::rows(const PasteReceipt &receipt)
{
    // The order of appending is the order on screen, as build walks this list from top to bottom.
    QList<Row> rows { Row::destination, Row::origin };
    if (receipt.context)
        rows.append(Row::context);
    if (receipt.delivery == PasteDelivery::attempted)
        rows.append(Row::attemptedNote);
    // Both rows are added together and only here, which is what lets build dereference the
    // submission in either case without a test. The context row relies on its own condition above
    // in the same way.
    if (receipt.submission)
        rows.append({ Row::submission, Row::submissionDetail });
    if (receipt.delivery == PasteDelivery::failed)
        rows.append(Row::reviewSettings);
    rows.append({ Row::divider, Row::text, Row::copy });
    return rows;
}

QString PasteReceiptDetails::originLine(const PasteReceipt &receipt)
{
    // The date uses the default arguments of pasteDateTime, which are the system time zone and the
    // default locale.
    return pasteDateTime(receipt.createdAt.toDateTime()) + QStringLiteral("  \u00b7  From ")
        + OriginStation::label(receipt.originStation);
}

QString PasteReceiptDetails::shownText(const PasteReceipt &receipt)
{
    return receipt.text.isEmpty() ? QStringLiteral("Text was not retained for this receipt.") : receipt.text;
}

PasteReceiptDetails::PasteReceiptDetails(ProductSession &session, PasteHistorySelection selection,
                                         std::function<void()> dismiss, const ViewContext &context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_selection(std::move(selection))
    , m_dismiss(std::move(dismiss))
    , m_context(context)
    , m_back(new QToolButton)
    , m_escape(new QShortcut(QKeySequence(Qt::Key_Escape), this))
{
    const QString back = QStringLiteral("Back to paste history");
    m_back->setObjectName(QStringLiteral("backToPasteHistory"));
    // m_context is kept by reference and read again on later palette changes, so the context has
    // to outlive this view.
    tintBackSymbol();
    m_back->setIconSize(QSize(ProductToolbarSymbol::pixelSize, ProductToolbarSymbol::pixelSize));
    m_back->setFixedSize(kBackButtonSize, kBackButtonSize);
    m_back->setAccessibleName(back);
    m_back->setToolTip(back);
    ToolbarGlassButtonStyle::apply(*m_back, context);
    connect(m_back, &QAbstractButton::clicked, this, [this] { m_dismiss(); });
    connect(m_escape, &QShortcut::activated, this, [this] { m_dismiss(); });

    m_header = new ProductPageHeader(QStringLiteral("Paste details"), { m_back }, context);
    auto *scrollView = new ProductScrollView(*context.desktopSettings);
    m_scrollView = scrollView;
    auto *content = new QWidget;
    m_columnLayout = new QVBoxLayout;
    auto *centring = new QHBoxLayout(content);
    centring->setContentsMargins(inset, inset, inset, inset);
    centring->addStretch(1);
    // The column has 100 times the stretch of each side, so it takes nearly all the width until
    // the maximum set in build stops it. With content 1048 px wide, 1000 px remain inside the
    // insets: the column gets 640 and each side 180.
    centring->addLayout(m_columnLayout, 100);
    centring->addStretch(1);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    // This stretch stays below the column and takes up the spare height, so a short receipt sits
    // at the top.
    m_columnLayout->addStretch(1);
    scrollView->setContent(content);
    // Tab goes from the back button to the text and "Copy text"; the text scrolls into view.
    scrollView->setFocusPolicy(Qt::NoFocus);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_scrollView, 1);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    // Fills the view at once instead of waiting for a change of the session. It has to come after
    // the header, scroll view and column layout are made, because refresh uses all three.
    refresh();
}

void PasteReceiptDetails::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The symbol is an image drawn for one palette, so it has to be drawn again when the palette
    // changes.
    if (event->type() == QEvent::PaletteChange)
        tintBackSymbol();
}

void PasteReceiptDetails::tintBackSymbol()
{
    m_back->setIcon(ProductToolbarSymbol::image(QStringLiteral("arrow.left"), *this, *m_context.symbols));
}

void PasteReceiptDetails::refresh()
{
    // The profile menu takes Escape while it is open.
    m_escape->setEnabled(!m_session.profilePresented());
    // Resolved on each run, because the receipt may have been deleted or the generation may have
    // moved on since the last one.
    const std::optional<PasteReceipt> receipt = m_selection.receipt(m_session);
    m_header->setVisible(receipt.has_value());
    m_scrollView->setVisible(receipt.has_value());
    // Rebuilding only for a different receipt leaves the widgets alone when the session changes
    // for some other reason, so a text selection or the keyboard focus in them is not lost.
    if (receipt != m_shown && receipt)
        build(*receipt);
    // Also stores an empty result, so a receipt that resolves again later counts as different and
    // is built anew.
    m_shown = receipt;
    if (!receipt) {
        // The copy button is a descendant of the column and is deleted with it, so both pointers
        // are cleared together. The next build then deletes a null pointer, which does nothing.
        delete m_column;
        m_column = nullptr;
        m_copy = nullptr;
    }
}

void PasteReceiptDetails::build(const PasteReceipt &receipt)
{
    // Deleting the old column takes its rows with it and removes it from m_columnLayout. m_copy is
    // set again below, since rows ends every list with the copy row.
    delete m_column;
    m_column = new QWidget;
    m_column->setMaximumWidth(columnWidth);
    auto *rowsLayout = new QVBoxLayout(m_column);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(rowSpacing);
    const PasteDeliveryPresentation presentation(receipt.delivery);
    for (const Row row : rows(receipt)) {
        switch (row) {
        case Row::destination: {
            auto *line = new QHBoxLayout;
            auto *destination = new QLabel(receipt.destination);
            destination->setTextFormat(Qt::PlainText);
            destination->setFont(productFont(ProductMetrics::body, QFont::Medium));
            line->addWidget(destination);
            line->addStretch(1);
            auto *delivery = new SecondaryLabel(presentation.title);
            delivery->setFont(productFont(ProductMetrics::body));
            line->addWidget(delivery);
            rowsLayout->addLayout(line);
            break;
        }
        case Row::origin:
            rowsLayout->addWidget(wrappedLabel(new SecondaryLabel(originLine(receipt)), ProductMetrics::metadata));
            break;
        case Row::context:
            rowsLayout->addWidget(wrappedLabel(new SecondaryLabel(*receipt.context), ProductMetrics::body));
            break;
        case Row::attemptedNote:
            rowsLayout->addWidget(wrappedLabel(new SecondaryLabel(presentation.detail), ProductMetrics::body));
            break;
        case Row::submission: {
            auto *line = new QHBoxLayout;
            auto *label = new QLabel(QStringLiteral("Auto-submit"));
            label->setFont(productFont(ProductMetrics::body));
            line->addWidget(label);
            line->addStretch(1);
            // The leading colons are needed: the local variable is already in scope in its own
            // initializer and would hide the function of the same name.
            auto *title = new SecondaryLabel(::title(*receipt.submission));
            title->setFont(productFont(ProductMetrics::body));
            line->addWidget(title);
            rowsLayout->addLayout(line);
            break;
        }
        case Row::submissionDetail:
            rowsLayout->addWidget(wrappedLabel(new SecondaryLabel(detail(*receipt.submission)), ProductMetrics::metadata));
            break;
        case Row::reviewSettings: {
            auto *review = new ProductLinkButton(QStringLiteral("Review auto-paste settings"));
            review->setObjectName(QStringLiteral("reviewAutoPasteSettings"));
            connect(review, &QAbstractButton::clicked, this, [this] {
                // The session outlives this view, which the dismissal may delete.
                ProductSession &session = m_session;
                m_dismiss();
                // Uses the local reference, since m_session is a member of a view that may be gone
                // by now.
                session.openSettings(SettingsPage::general);
            });
            // Left alignment keeps the link at its own width, where it would otherwise stretch
            // across the column.
            rowsLayout->addWidget(review, 0, Qt::AlignLeft);
            break;
        }
        case Row::divider:
            rowsLayout->addWidget(new ProductDivider);
            break;
        case Row::text: {
            auto *text = new QLabel(spacedText(shownText(receipt)));
            text->setObjectName(QStringLiteral("pastedText"));
            text->setTextFormat(Qt::RichText);
            text->setFont(productFont(ProductMetrics::body));
            text->setWordWrap(true);
            text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // A keyboard user reaches the text to select and copy a part of it.
            text->setFocusPolicy(Qt::StrongFocus);
            // The accessible name is the plain text, without the markup and escapes the label is
            // given.
            text->setAccessibleName(shownText(receipt));
            rowsLayout->addWidget(text);
            break;
        }
        case Row::copy: {
            auto *line = new QHBoxLayout;
            line->addStretch(1);
            m_copy = new QPushButton(QStringLiteral("Copy text"));
            m_copy->setObjectName(QStringLiteral("copyText"));
            // Looks at the receipt's own text, not at shownText, so the sentence standing in for a
            // missing text cannot be copied.
            m_copy->setEnabled(!receipt.text.isEmpty());
            connect(m_copy, &QAbstractButton::clicked, this, &PasteReceiptDetails::copyText);
            line->addWidget(m_copy);
            rowsLayout->addLayout(line);
            break;
        }
        }
    }
    // Index 0 keeps the column above the stretch added in the constructor.
    m_columnLayout->insertWidget(0, m_column);
}

void PasteReceiptDetails::copyText()
{
    // Resolves the selection again at the click and copies that receipt's text, not the one on
    // screen. If nothing resolves or the text is empty, nothing is copied.
    if (const std::optional<PasteReceipt> receipt = m_selection.receipt(m_session); receipt && !receipt->text.isEmpty())
        m_session.copy(receipt->text);
}
