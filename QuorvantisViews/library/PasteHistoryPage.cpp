// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasteHistoryPage.h"

#include "PasteHistoryFooter.h"
#include "PasteHistoryList.h"
#include "PasteHistoryRow.h"
#include "PasteHistoryRules.h"
#include "PasteReceiptDetails.h"
#include "PasteTextButton.h"

#include <QuorvantisFoundation/Scheduler.h>
#include <QuorvantisPlatform/desktop/ApplicationIcons.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/EmptyPage.h>
#include <QuorvantisViews/controls/ProductDivider.h>
#include <QuorvantisViews/controls/ProductPageHeader.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/controls/SearchField.h>
#include <QuorvantisViews/controls/SymbolView.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {
// Builds the page around two stacks: the outer one swaps the history for one receipt's details,
// the inner one swaps the list for an empty page. refresh() compares the session's generation and
// receipts with those last seen and marks what depends on them stale, from the search index to the
// filtered list, so that unchanged stages are not redone. The chosen receipt is held as a
// selection and resolved against the session again whenever the presentation is worked out.
// Clearing captures the generation at the request and checks it again when the confirmation is
// answered.
constexpr int kDestinationSymbolSize = 18;
constexpr int kConfirmationWidth = 340;

// The column headings over the rows, in the rows' columns.
QWidget *makeColumnHeader(const ViewContext &context)
{
    auto *header = new QWidget;
    header->setFixedHeight(PasteHistoryPage::headerRowHeight);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(PasteHistoryRow::spacing);
    const auto heading = [](const QString &text, int width) {
        auto *label = new SecondaryLabel(text);
        label->setFont(productFont(ProductMetrics::metadata));
        // Zero marks the column without a width of its own, which takes the room the fixed ones
        // leave.
        if (width > 0)
            label->setFixedWidth(width);
        return label;
    };
    row->addWidget(heading(QStringLiteral("App"), PasteHistoryRow::destinationWidth));
    row->addWidget(heading(QStringLiteral("Pasted text"), 0), 1);
    row->addWidget(heading(QStringLiteral("Time"), PasteHistoryRow::timeWidth()));
    auto *status = new SymbolView(QStringLiteral("checkmark.circle"), SemanticColor::secondary,
                                  PasteHistoryRow::statusSymbolSize, *context.symbols);
    status->setFixedSize(PasteHistoryRow::statusWidth, PasteHistoryRow::statusWidth);
    status->setAccessibleName(QStringLiteral("Delivery status"));
    row->addWidget(status);
    // A box layout sets no spacing before a spacer: the actions column's and the one before it.
    row->addSpacing(PasteHistoryRow::spacing + PasteHistoryRow::actionsWidth);
    return header;
}
}

// The widget comes back without a parent; the caller gives it an owner by putting it into a
// layout, as the row does.
QWidget *PasteHistoryPage::destinationIcon(const PasteReceipt &receipt, const ViewContext &context)
{
    if (const std::optional<QString> id = pasteIconId(receipt); id && context.applicationIcons) {
        // An icon provider may answer with a null icon, which would leave the frame blank, so that
        // case falls through to the symbol as well.
        if (const QIcon icon = context.applicationIcons->icon(*id); !icon.isNull()) {
            auto *image = new QLabel;
            image->setObjectName(QStringLiteral("applicationIcon"));
            image->setPixmap(icon.pixmap(QSize(PasteHistoryRow::iconFrame, PasteHistoryRow::iconFrame)));
            // An icon may supply a pixmap smaller than the size asked for; scaling makes it fill
            // the frame.
            image->setScaledContents(true);
            image->setFixedSize(PasteHistoryRow::iconFrame, PasteHistoryRow::iconFrame);
            return image;
        }
    }
    auto *symbol = new SymbolView(pasteDestinationSymbol(receipt.destination), SemanticColor::secondary,
                                  kDestinationSymbolSize, *context.symbols);
    symbol->setFixedSize(PasteHistoryRow::iconFrame, PasteHistoryRow::iconFrame);
    return symbol;
}

// The search field, the column header and the list are handed m_context, not the parameter, which
// is moved from by then. m_context is therefore declared before them in the class, and the list's
// reference to it holds as long as the page lives.
PasteHistoryPage::PasteHistoryPage(ProductSession &session, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(std::move(context))
    , m_search(new SearchField(QStringLiteral("Search pasted text"), m_context))
    , m_history(new QWidget)
    , m_listPane(new QWidget)
    , m_columnHeader(makeColumnHeader(m_context))
    , m_list(nullptr)
    , m_footer(new PasteHistoryFooter)
    , m_content(new QStackedLayout)
    , m_presentation(new QStackedLayout(this))
    , m_seenGeneration(session.libraryActionGeneration())
{
    m_search->setFixedWidth(searchFieldWidth);
    auto *scrollView = new ProductScrollView(*m_context.desktopSettings);
    // Made after the scroll view and before becoming its content, because the list's constructor
    // already listens to the view's scroll bar and viewport.
    m_list = new PasteHistoryList(session, m_context, *scrollView,
                                  [this](const PasteHistorySelection &selection) { openDetails(selection); });
    scrollView->setContent(m_list);
    m_scrollBar = scrollView->verticalScrollBar();
    m_scrollBar->installEventFilter(this);
    // Tab goes from the header to the rows; Page Down from a row still scrolls the view.
    scrollView->setFocusPolicy(Qt::NoFocus);

    auto *pane = new QVBoxLayout(m_listPane);
    pane->setContentsMargins(0, 0, 0, 0);
    pane->setSpacing(0);
    pane->addWidget(m_columnHeader);
    pane->addSpacing(headerRowSpacing);
    pane->addWidget(new ProductDivider);
    pane->addWidget(scrollView, 1);
    pane->addWidget(m_footer);

    auto *area = new QVBoxLayout;
    area->setContentsMargins(listInset, 0, listInset, listInset);
    area->addLayout(m_content);
    auto *history = new QVBoxLayout(m_history);
    history->setContentsMargins(0, 0, 0, 0);
    history->setSpacing(0);
    history->addWidget(new ProductPageHeader(QStringLiteral("Paste history"), { m_search }, m_context));
    history->addLayout(area, 1);
    // Filled only once it is in the page: a stacked layout in no widget yet shows its first page
    // as a window of its own.
    m_content->addWidget(m_listPane);
    m_presentation->addWidget(m_history);

    m_list->setTabNeighbours(&m_search->clearButton(), &m_footer->clearButton());
    connect(&m_footer->clearButton(), &QAbstractButton::clicked, this, &PasteHistoryPage::requestClear);

    auto *refresher = new ViewRefresh(*this, [this] { refresh(); });
    refresher->watch(&session, &ProductSession::changed);
    connect(m_search, &SearchField::textChanged, this, [this] {
        // The text affects only which receipts pass, so the index is kept and just the filter runs
        // again.
        m_filterStale = true;
        refresh();
    });
    // Both stale flags start out true, so this first call builds the index, fills the list and
    // picks the page to show.
    refresh();
}

QString PasteHistoryPage::pasteTime(const QDateTime &date) const
{
    // Without the leading :: the name would find this method, which hides the free function of the
    // same name.
    return ::pasteTime(date, m_context.scheduler->clock().currentDateTime());
}

bool PasteHistoryPage::showsList() const
{
    return m_content->currentWidget() == m_listPane;
}

void PasteHistoryPage::refresh()
{
    const quint64 generation = m_session.libraryActionGeneration();
    // The choice and the confirmation belong to the generation they were made under. They are
    // dropped before the other steps, so that showPresentation below finds no choice and returns
    // to the list.
    if (generation != m_seenGeneration) {
        m_seenGeneration = generation;
        m_selected.reset();
        closeConfirmation();
        m_clearGeneration.reset();
        // The rows act under the new generation.
        m_filterStale = true;
    }
    // A list the session did not replace is the same shared list: the comparison is immediate.
    if (m_indexStale || m_session.pasteReceipts() != m_seenReceipts) {
        m_indexStale = false;
        m_seenReceipts = m_session.pasteReceipts();
        m_index = PasteHistorySearchIndex(m_seenReceipts);
        m_filterStale = true;
        // Details open on a receipt that is gone close through this: with the choice dropped,
        // showPresentation goes back to the list.
        if (m_selected && !m_selected->receipt(m_session))
            m_selected.reset();
    }
    if (m_filterStale) {
        m_filtered = m_index.filtered(m_search->text());
        m_list->setEntries(m_filtered, generation);
        m_filterStale = false;
        showContent();
    }
    // Runs even when nothing was stale. It returns early when the details already show the choice.
    showPresentation();
}

void PasteHistoryPage::showContent()
{
    if (!m_filtered.isEmpty()) {
        // Deleting the widget also takes it out of the stacked layout, so no old empty page is
        // left behind the list.
        delete m_emptyPage;
        m_emptyPage = nullptr;
        m_content->setCurrentWidget(m_listPane);
        return;
    }
    const bool searched = !m_search->text().isEmpty();
    // The wording depends only on whether there is a search. Typing on in a search that finds
    // nothing keeps the same page; clearing the field, with no receipts at all, replaces it.
    if (m_emptyPage && m_emptyPageSearched == searched)
        return;
    delete m_emptyPage;
    m_emptyPageSearched = searched;
    m_emptyPage = searched
        ? new EmptyPage(QStringLiteral("clipboard"), QStringLiteral("No matching pastes"),
                        QStringLiteral("Search by app name or pasted text."), *m_context.symbols)
        : new EmptyPage(QStringLiteral("clipboard"), QStringLiteral("No pastes yet"),
                        QStringLiteral("Paste receipts appear here after you deliver a transcript to another app."),
                        *m_context.symbols);
    m_content->addWidget(m_emptyPage);
    m_content->setCurrentWidget(m_emptyPage);
}

void PasteHistoryPage::showPresentation()
{
    const bool resolves = m_selected && m_selected->receipt(m_session);
    // Details already showing this choice are left alone, so a change elsewhere in the session
    // does not rebuild them and take the focus away.
    if (resolves && m_details && m_details->selection() == *m_selected)
        return;
    // m_details is emptied first, so details() answers null while the stack and the focus change.
    // The object itself lives until the event loop runs again, which the search for its row below
    // relies on.
    if (PasteReceiptDetails *shown = std::exchange(m_details, nullptr)) {
        // Read before the stack changes its page, since hiding the details moves the focus out of
        // them.
        const bool focusWasInDetails = shown->isAncestorOf(QApplication::focusWidget());
        m_presentation->setCurrentWidget(m_history);
        // Later: the details' own button may be the one that dismissed them.
        shown->hide();
        shown->deleteLater();
        // Back on the list, the keyboard goes on from the receipt it left.
        if (focusWasInDetails) {
            // The search field takes the focus when the receipt has no row alive, for instance
            // because it was deleted, does not pass the search or lies far outside the viewport.
            QWidget *target = &m_search->lineEdit();
            for (PasteHistoryRow *row : m_list->rows()) {
                if (row->receipt().id == shown->selection().receiptID)
                    target = &row->textButton();
            }
            target->setFocus(Qt::OtherFocusReason);
        }
    }
    if (!resolves) {
        m_presentation->setCurrentWidget(m_history);
        return;
    }
    const QWidget *focused = QApplication::focusWidget();
    // Having no focus at all counts as being in the list; a focus elsewhere in the window is left
    // where it is. When one receipt's details replace another's, the block above has already moved
    // the focus from the old details to the history, so it goes on to the new back button.
    const bool focusWasInList = !focused || m_history->isAncestorOf(focused);
    m_details = new PasteReceiptDetails(m_session, *m_selected, [this] { dismissDetails(); }, m_context);
    m_presentation->addWidget(m_details);
    m_presentation->setCurrentWidget(m_details);
    if (focusWasInList)
        m_details->backButton().setFocus(Qt::OtherFocusReason);
}

void PasteHistoryPage::openDetails(const PasteHistorySelection &selection)
{
    // A choice that no longer resolves is ignored, and whatever is shown stays.
    if (!selection.receipt(m_session))
        return;
    m_selected = selection;
    showPresentation();
}

void PasteHistoryPage::dismissDetails()
{
    m_selected.reset();
    showPresentation();
}

void PasteHistoryPage::requestClear()
{
    // Captured at each request, even while the box is already open, so the answer is checked
    // against the latest one. Only one box exists at a time.
    m_clearGeneration = m_session.libraryActionGeneration();
    m_clearPresented = true;
    if (!m_confirmation)
        openConfirmation();
}

void PasteHistoryPage::openConfirmation()
{
    auto *box = new QMessageBox(this);
    m_confirmation = box;
    // The mark is compared by address, so one left from an earlier box could match a new box made
    // at the same place.
    m_closingByWindow = nullptr;
    box->setObjectName(QStringLiteral("clearPasteHistory"));
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(QStringLiteral("Clear paste history?"));
    box->setText(QStringLiteral("Clear paste history?"));
    box->setInformativeText(QStringLiteral("Saved recordings are kept. These paste receipts will be removed."));
    QPushButton *clear = box->addButton(QStringLiteral("Clear history"), QMessageBox::DestructiveRole);
    clear->setObjectName(QStringLiteral("clear"));
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancel"));
    box->setEscapeButton(cancel);
    // The safe answer is the default.
    box->setDefaultButton(cancel);
    box->installEventFilter(this);
    // The box can finish in four ways. Closed by the page, m_confirmation is already empty and
    // nothing more happens; closed by the window system, the captured generation stays; ended by
    // Cancel or Escape, the generation is dropped; ended by "Clear history", the request is
    // checked and passed to the session.
    connect(box, &QDialog::finished, this, [this, box, clear] {
        if (m_confirmation != box)
            return; // closed by the page
        m_confirmation.clear();
        box->deleteLater();
        m_clearPresented = false;
        if (m_closingByWindow == box) {
            // Not an answer: the captured generation stays for the next request to replace.
            m_closingByWindow = nullptr;
            return;
        }
        if (box->clickedButton() != clear) {
            m_clearGeneration.reset();
            return;
        }
        // The session may have moved on while the box was open, so the account's transition and
        // both generations, captured and present, decide. On a refusal the receipts are left as
        // they are.
        if (!clearsHistory(m_session.isAccountTransitioning(), m_clearGeneration, m_session.libraryActionGeneration()))
            return;
        // Spent before the session is called, so that a refresh set off by the clearing finds no
        // request pending.
        m_clearGeneration.reset();
        m_session.clearHistory();
    });
    // Its texts stay selectable by the mouse, but out of the keyboard's way: Tab goes through the
    // buttons only, and a screen reader reads the texts with the window.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setFocusPolicy(Qt::NoFocus);
    // Wide enough that the message reads in one or two lines.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
        grid->addItem(new QSpacerItem(kConfirmationWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(),
                      0, 1, grid->columnCount());
    // Opens without blocking: the answer arrives in the finished handler above, and refresh() can
    // still close the box in the meantime.
    box->open();
}

void PasteHistoryPage::closeConfirmation()
{
    m_clearPresented = false;
    if (QMessageBox *open = m_confirmation.data()) {
        // Emptied before done(), which emits finished at once: the handler then sees that the box
        // is no longer the current one and does not take the rejection for an answer. Its early
        // return also skips its own deleteLater, hence the one here.
        m_confirmation.clear();
        open->done(QDialog::Rejected);
        open->deleteLater();
    }
}

bool PasteHistoryPage::eventFilter(QObject *watched, QEvent *event)
{
    // The headings stay over their columns while the scroll bar takes room beside the rows.
    if (watched == m_scrollBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // With a scroll bar 12 px wide the right margin becomes 12. The stretching "Pasted text"
        // heading gives up that width, as the text does in the rows, and the fixed columns shift
        // along with theirs.
        m_columnHeader->layout()->setContentsMargins(0, 0, m_scrollBar->isVisible() ? m_scrollBar->sizeHint().width() : 0, 0);
        return QWidget::eventFilter(watched, event);
    }
    // The Close event arrives before finished is emitted, so the mark is set in time for the
    // handler to tell a closed window from a pressed button. The event is only noted and goes on
    // to the box.
    if (event->type() == QEvent::Close)
        m_closingByWindow = watched;
    return QWidget::eventFilter(watched, event);
}
