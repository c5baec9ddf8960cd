// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductToolbarActions.h"

#include "RecordingControlButton.h"
#include "RecordingControlsPopover.h"

#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/library/RecordingActionMenu.h>
#include <QuorvantisViews/library/RecordingActions.h>
#include <QuorvantisViews/toolkit/ModalStart.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductToolbarSymbol.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

#include <utility>

namespace {
// Builds the toolbar's trailing row and turns its clicks into calls on the session. A changed
// session leads to refresh(), which reads the session anew, decides which items show and fixes the
// widget's width by the same static rules that callers outside can use. Two observers follow the
// snapshot and page signals separately and close the popover, comparing each value with the last
// one seen. Copy and export go through m_selection, which refresh() renews, so the recording is
// looked up in the session again when it is used.
constexpr int kSymbolButtonWidth = 28;
constexpr int kProductToolbarActionsSpacing = 6;
constexpr int kTrailingPadding = 4;
// Hidden items take neither room nor a gap in the row, so the minimize button alone needs its own
// 28 and the trailing 4.
constexpr int kMinimizeOnly = kSymbolButtonWidth + kTrailingPadding;
// Copy, export, minimize and the recording's menu are reckoned at 28 each, with three gaps and the
// trailing padding: 112 + 18 + 4 = 134.
constexpr int kWithTranscript = 4 * kSymbolButtonWidth + 3 * kProductToolbarActionsSpacing + kTrailingPadding;
// The control brings one gap along, 104 + 6 = 110, so it can be added to either case: 32 + 110 =
// 142 or 134 + 110 = 244.
constexpr int kRecordingControl = RecordingControlButton::frame.width() + kProductToolbarActionsSpacing;
}

int ProductToolbarActions::width(bool hasTranscript, bool showsRecordingControls)
{
    return (hasTranscript ? kWithTranscript : kMinimizeOnly) + (showsRecordingControls ? kRecordingControl : 0);
}

bool ProductToolbarActions::showsRecordingControls(const ProductPage &page, bool isBusy)
{
    return page.value() != ProductPage::recorder && isBusy;
}

int ProductToolbarActions::width(const ProductSession &session)
{
    return width(session.selectedRecording().has_value(),
                 showsRecordingControls(session.page(), session.snapshot().isBusy()));
}

// Members are initialised in the order the class declares them: m_context has to stay ahead of the
// buttons, because makeSymbolButton() already reads it.
ProductToolbarActions::ProductToolbarActions(ProductSession &session, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(std::move(context))
    , m_copy(makeSymbolButton(QStringLiteral("copyTranscript"), QStringLiteral("Copy transcript")))
    , m_export(makeSymbolButton(QStringLiteral("exportTranscript"), QStringLiteral("Export transcript")))
    , m_control(new RecordingControlButton(m_context))
    , m_minimize(makeSymbolButton(QStringLiteral("minimizeToBar"), QStringLiteral("Minimize to bar")))
    , m_popover(new RecordingControlsPopover(m_context, this))
    , m_lastPhase(session.snapshot().phase)
    , m_lastPage(session.page())
    , m_lastCompact(session.isCompact())
{
    setFont(productFont(ProductMetrics::body));
    m_control->setObjectName(QStringLiteral("recordingControls"));
    tintSymbols();

    connect(m_copy, &QAbstractButton::clicked, this, &ProductToolbarActions::copyTranscript);
    connect(m_export, &QAbstractButton::clicked, this, &ProductToolbarActions::exportTranscript);
    connect(m_control, &QAbstractButton::clicked, this,
            [this] { setRecordingControlsPresented(!m_recordingControlsPresented); });
    connect(m_minimize, &QAbstractButton::clicked, this, [this] {
        setRecordingControlsPresented(false);
        m_session.setCompact(true);
    });
    connect(m_popover, &RecordingControlsPopover::pauseResumeRequested, &m_session, &ProductSession::pauseResume);
    connect(m_popover, &RecordingControlsPopover::stopRequested, this, [this] {
        setRecordingControlsPresented(false);
        m_session.stop();
    });
    // A click outside or Escape.
    connect(m_popover, &RecordingControlsPopover::closed, this, [this] { m_recordingControlsPresented = false; });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, kTrailingPadding, 0);
    row->setSpacing(kProductToolbarActionsSpacing);
    row->addStretch(1);
    // The items were made without a parent; adding them to the row makes this widget their owner.
    for (QWidget *item : { static_cast<QWidget *>(m_copy), static_cast<QWidget *>(m_export),
                           static_cast<QWidget *>(m_control), static_cast<QWidget *>(m_minimize) })
        row->addWidget(item, 0, Qt::AlignVCenter);

    // The observers read the value each signal carries: the getters still hold the old one.
    connect(&m_session, &ProductSession::snapshotChanged, this, &ProductToolbarActions::observeSnapshot);
    connect(&m_session, &ProductSession::pageChanged, this, &ProductToolbarActions::observePage);
    // The first refresh gives the items their visibility and the widget its size before any change
    // is signalled.
    refresh();
    (new ViewRefresh(*this, [this] { refresh(); }))->watch(&m_session, &ProductSession::changed);
}

ProductToolbarActions::~ProductToolbarActions() = default;

QToolButton *ProductToolbarActions::makeSymbolButton(const QString &objectName, const QString &label)
{
    auto *button = new QToolButton;
    button->setObjectName(objectName);
    button->setFixedSize(kSymbolButtonWidth, fixedHeight);
    button->setIconSize(QSize(ProductToolbarSymbol::pixelSize, ProductToolbarSymbol::pixelSize));
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(label);
    button->setToolTip(label);
    ToolbarGlassButtonStyle::apply(*button, m_context);
    return button;
}

void ProductToolbarActions::tintSymbols()
{
    const auto symbol = [this](const char *name) {
        return ProductToolbarSymbol::image(QString::fromLatin1(name), *this, *m_context.symbols);
    };
    m_copy->setIcon(symbol("doc.on.clipboard"));
    m_export->setIcon(symbol("square.and.arrow.up"));
    m_minimize->setIcon(symbol("pip.enter"));
}

void ProductToolbarActions::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icons are set ready-made on the buttons, so a new palette needs them set again.
    if (event->type() == QEvent::PaletteChange)
        tintSymbols();
}

// Brings every item in line with the session. It may run any number of times, so each step sets a
// full state and does not build on the one before.
void ProductToolbarActions::refresh()
{
    const SessionSnapshot &snapshot = m_session.snapshot();
    const std::optional<RecordingItem> recording = m_session.selectedRecording();
    const bool hasTranscript = recording.has_value();
    const bool hasText = hasTranscript && !recording->text().isEmpty();

    // Cleared first, so that without a selected recording copy and export find nothing to act on.
    m_selection.reset();
    if (hasTranscript)
        m_selection = RecordingActionSelection { .recordingID = recording->id,
                                                 .generation = m_session.libraryActionGeneration() };
    m_copy->setVisible(hasTranscript);
    m_copy->setEnabled(hasText);
    m_export->setVisible(hasTranscript);
    m_export->setEnabled(hasText);

    // The same rule feeds width(), which keeps the fixed size in step with what is visible.
    m_control->setVisible(showsRecordingControls(m_session.page(), snapshot.isBusy()));
    m_control->setSnapshot(snapshot);
    m_popover->setSnapshot(snapshot);

    // The menu is made for the first recording shown and then kept: later recordings are handed to
    // it, and without one it is only hidden. Being added last, it stands after the minimize
    // button.
    if (hasTranscript && !m_recordingActions) {
        m_recordingActions = new RecordingActions(m_session, *recording, true, fixedHeight, m_context);
        m_recordingActions->setObjectName(QStringLiteral("recordingActions"));
        layout()->addWidget(m_recordingActions);
        // Made after the others, it would come last in the window's Tab order, after the page.
        QWidget::setTabOrder(m_minimize, m_recordingActions->menu().menuButton());
    } else if (hasTranscript) {
        m_recordingActions->menu().setItem(*recording);
    }
    if (m_recordingActions)
        m_recordingActions->setVisible(hasTranscript);

    setFixedSize(width(m_session), fixedHeight);

    const bool compact = m_session.isCompact();
    // The exchange comes first in the condition so that leaving compact mode is stored too;
    // otherwise the next switch from false to true would go unnoticed. While compact stays true,
    // nothing is closed again.
    if (std::exchange(m_lastCompact, compact) != compact && compact)
        setRecordingControlsPresented(false);
}

// Hiding the popover comes back through its closed signal, which sets the flag to false once more.
// The visibility checks let a repeated call pass without opening or hiding twice.
void ProductToolbarActions::setRecordingControlsPresented(bool presented)
{
    m_recordingControlsPresented = presented;
    if (presented && !m_popover->isVisible())
        m_popover->openUnder(*m_control);
    else if (!presented && m_popover->isVisible())
        m_popover->hide();
}

void ProductToolbarActions::observeSnapshot(const SessionSnapshot &snapshot)
{
    // The phase is stored on every snapshot, even if the popover stays open. Snapshots that differ
    // only in elapsed time do nothing, and neither does a change to a phase that still captures.
    if (std::exchange(m_lastPhase, snapshot.phase) != snapshot.phase && !snapshot.isCapturing())
        setRecordingControlsPresented(false);
}

void ProductToolbarActions::observePage(const ProductPage &page)
{
    if (std::exchange(m_lastPage, page) != page)
        setRecordingControlsPresented(false);
}

void ProductToolbarActions::copyTranscript()
{
    if (!m_selection)
        return;
    // The recording is resolved at the click, not kept from the last refresh; if the lookup yields
    // none, nothing is copied.
    const std::optional<RecordingItem> recording = m_selection->recording(m_session);
    if (!recording)
        return;
    const QString text = recording->text();
    if (!text.isEmpty())
        m_session.copy(text);
}

void ProductToolbarActions::exportTranscript()
{
    // The selection is read inside the deferred call, so a refresh in between counts: the export
    // takes the recording selected by then, or does nothing if there is none.
    startModalLater(*this, [this] {
        if (!m_selection)
            return;
        if (const std::optional<RecordingItem> recording = m_selection->recording(m_session))
            m_session.exportRecording(*recording);
    });
}
