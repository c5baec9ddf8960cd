// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecorderPage.h"

#include "CompactRecordingPresentation.h"
#include "LiveTranscriptView.h"
#include "MicrophoneLabel.h"
#include "RecordButton.h"
#include "RecorderPageRules.h"

#include <QuorvantisPlatform/desktop/DesktopSettingsOpener.h>
#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisProduct/session/ProductSession.h>
#include <QuorvantisViews/controls/MeterView.h>
#include <QuorvantisViews/controls/PlainButtonRings.h>
#include <QuorvantisViews/controls/ProductLinkButton.h>
#include <QuorvantisViews/controls/ProductPlainButton.h>
#include <QuorvantisViews/toolkit/FirstTabStop.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>
#include <QuorvantisViews/toolkit/ProductScrollView.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewRefresh.h>

#include <QFrame>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Builds the recorder page once, as a scrolling column over a fixed footer, and then only updates
// it. refresh() reads the session's snapshot and preferences, shows the section that fits the
// phase and fills in its texts; it runs once at the end of the constructor and then on the
// session's changed signal. Button presses call the session and leave the page's look to that
// refresh. Discarding goes through a confirmation that remembers the session's control generation
// from the moment of the question and hands it back with the answer.
constexpr int kBottomSpace = 30;
constexpr int kElapsedSpace = 18;
constexpr int kStatusSpace = 5;
constexpr int kStatusSpacing = 6;
constexpr int kDotSize = 6;
constexpr QSize kRecorderPageMeterSize { 178, 32 };
constexpr int kRecorderPageSideInset = 28;
constexpr int kTranscriptWidth = 430;
constexpr int kPlainButtonRingOutset = 3;
constexpr qreal kPlainButtonRingRadius = 5;

// The red dot before the status while recording.
class RecordingDot final : public QWidget {
public:
    RecordingDot() { setFixedSize(kDotSize, kDotSize); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(semanticColor(SemanticColor::red, *this));
        painter.drawEllipse(QRectF(rect()));
    }
};

// A text in small print and the secondary colour, centred line by line.
SecondaryLabel *smallPrint(const QString &text = {})
{
    auto *label = new SecondaryLabel(text);
    label->setFont(productFont(ProductMetrics::metadata));
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// `widget` alone in a box, `top` px below what precedes it and `sides` px in from both edges:
// centred at its own width, or as wide as it may be when `fills`.
QWidget *inset(QWidget *widget, int top, int sides = 0, bool fills = false)
{
    // Made without a parent; the layout that takes the box gives it one, and with it an owner.
    // `widget` becomes the box's child in the same way, so hiding the box removes the widget
    // together with the gap above it.
    auto *box = new QWidget;
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(sides, top, sides, 0);
    layout->setSpacing(0);
    if (fills) {
        layout->addStretch(1);
        // The large stretch gives the widget nearly all the width up to its maximum, and the outer
        // two share what is left. In a 700 px box with 28 px sides, 644 px remain: a view of at
        // most 430 px leaves 107 px on each side.
        layout->addWidget(widget, 1000);
        layout->addStretch(1);
    } else {
        layout->addWidget(widget, 0, Qt::AlignHCenter);
    }
    return box;
}

QVBoxLayout *sectionLayout(QWidget *section)
{
    auto *layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    // With no spacing of its own, the section gets its gaps from the `top` of each inset box, so a
    // hidden box leaves no gap behind.
    layout->setSpacing(0);
    return layout;
}
}

// The scrolling column of the page. It paints the focus rings of the plain and link-style buttons
// in it, which draw none of their own.
class RecorderPage::Column final : public QWidget {
public:
    // Called while the sections are being built, so the column has to exist before them.
    void ringFocus(ProductPlainButton *button) { m_rings.add(button); }

    // Paints where the ring of a focused button was and is now, when a refresh moved it.
    void updateRings()
    {
        const QRect bounds = m_rings.bounds();
        // Without a move there is nothing to repaint, which keeps the frequent refreshes cheap.
        if (bounds == m_ringBounds)
            return;
        // Both places are needed: the first erases the old ring, the second draws the new one.
        update(m_ringBounds);
        update(bounds);
        m_ringBounds = bounds;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_rings.paint(painter);
        // Recorded at each paint, also those that updateRings() did not ask for, so that the next
        // comparison is with the ring last painted.
        m_ringBounds = m_rings.bounds();
    }

private:
    PlainButtonRings m_rings { *this, FocusRingShape::roundedRectangle(kPlainButtonRingRadius), kPlainButtonRingOutset };
    QRect m_ringBounds;
};

RecorderPage::RecorderPage(ProductSession &session, ViewContext context, QWidget *parent)
    : QWidget(parent)
    , m_session(session)
    , m_context(std::move(context))
    , m_column(new Column)
    , m_topSpace(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding))
    , m_recordButton(new RecordButton(m_context))
    , m_elapsed(new QLabel)
    , m_recordingDot(new RecordingDot)
    , m_status(new SecondaryLabel)
    , m_footer(smallPrint())
{
    // Children that set no font of their own inherit this one.
    setFont(productFont(ProductMetrics::body));
    m_recordButton->setObjectName(QStringLiteral("recordButton"));
    connect(m_recordButton, &QAbstractButton::clicked, this, &RecorderPage::pressRecordButton);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    // Digits of equal width keep the centred time from shifting sideways as it counts.
    m_elapsed->setFont(monospacedDigitFont(productFont(ProductMetrics::timer)));
    m_status->setObjectName(QStringLiteral("status"));
    m_recordingDot->setObjectName(QStringLiteral("recordingDot"));

    auto *statusRow = new QWidget;
    auto *statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, kStatusSpace, 0, 0);
    statusLayout->setSpacing(kStatusSpacing);
    // A hidden widget takes no room in a layout, so without the dot the status text alone is
    // centred.
    statusLayout->addWidget(m_recordingDot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_status, 0, Qt::AlignVCenter);

    // The three sections create the widgets that refresh() uses without checking for null, so all
    // of them are built before the first refresh below.
    m_capturing = makeCapturingSection();
    m_finalizing = makeFinalizingSection();
    m_idle = makeIdleSection();

    // The button's widget has room for its shadow around the circle; the spaces above and below
    // it give that room back.
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The layout owns the spacer from here on; m_topSpace is kept so that refresh() can change its
    // height.
    column->addItem(m_topSpace);
    column->addWidget(m_recordButton, 0, Qt::AlignHCenter);
    // 18 - 10 = 8 px, which leaves the elapsed time 18 px below the button's padded circle.
    column->addSpacing(kElapsedSpace - RecordButton::shadowMargin);
    column->addWidget(m_elapsed, 0, Qt::AlignHCenter);
    column->addWidget(statusRow, 0, Qt::AlignHCenter);
    column->addWidget(m_capturing);
    column->addWidget(m_finalizing);
    column->addWidget(m_idle);
    // Like m_topSpace, this may grow beyond its own height, so both take part in any spare height
    // of a tall window.
    column->addSpacerItem(new QSpacerItem(0, kBottomSpace, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding));

    auto *scroll = new ProductScrollView(*m_context.desktopSettings);
    scroll->setObjectName(QStringLiteral("recorderScroll"));
    scroll->setContent(m_column);
    // Keeps the scroll view itself out of the tab order; its controls take the focus.
    scroll->setFocusPolicy(Qt::NoFocus);

    m_footer->setObjectName(QStringLiteral("footer"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The stretch gives the column all the height the footer does not need, and the footer stays
    // in place while the column scrolls.
    page->addWidget(scroll, 1);
    page->addWidget(inset(m_footer, 8, kRecorderPageSideInset, true));
    page->addSpacing(18);

    m_discardDialog = makeConfirmation(QStringLiteral("discardDialog"));
    connect(m_discardDialog.box, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        // Taken out whichever button was clicked, so one question can lead to one discard at most.
        const std::optional<quint64> generation = std::exchange(m_discardGeneration, std::nullopt);
        // The session ignores a generation that a later stop, discard or start left behind.
        if (button == m_discardDialog.destructive && generation)
            m_session.discard(*generation);
    });
    // However the dialog ends, refresh() stops rewriting its text and no generation is left over
    // for a later question.
    connect(m_discardDialog.box, &QDialog::finished, this, [this] {
        m_confirmDiscard = false;
        m_discardGeneration.reset();
    });

    m_recoveryDialog = makeConfirmation(QStringLiteral("recoveryDialog"));
    // This text does not depend on the phase, so it is filled in once; the discard dialog gets its
    // text when it opens and again at refreshes.
    m_recoveryDialog.show(captureDiscardConfirmation());
    connect(m_recoveryDialog.box, &QMessageBox::buttonClicked, this, [this](QAbstractButton *button) {
        const std::optional<quint64> generation = std::exchange(m_recoveryDiscardGeneration, std::nullopt);
        // `true` discards the capture; the retry button makes the same call with `false`.
        if (button == m_recoveryDialog.destructive && generation)
            m_session.resolveCaptureRecovery(true, *generation);
    });
    connect(m_recoveryDialog.box, &QDialog::finished, this, [this] {
        m_confirmRecoveryDiscard = false;
        m_recoveryDiscardGeneration.reset();
    });

    // The signal reports later changes only, so the present state has to be read once by hand.
    refresh();
    (new ViewRefresh(*this, [this] { refresh(); }))->watch(&m_session, &ProductSession::changed);
}

RecorderPage::~RecorderPage() = default;

// Only fills in the texts, which also works on a box that is already open; opening it is up to the
// caller. The title serves as the window title and as the main line of the message.
void RecorderPage::Confirmation::show(const ConfirmationText &text) const
{
    box->setWindowTitle(text.title);
    box->setText(text.title);
    box->setInformativeText(text.message);
    destructive->setText(text.destructive);
    cancel->setText(text.cancel);
}

RecorderPage::Confirmation RecorderPage::makeConfirmation(const QString &objectName)
{
    // The box is a child of the page, which deletes it, and is reused for each question.
    Confirmation confirmation { .box = new QMessageBox(this) };
    confirmation.box->setObjectName(objectName);
    confirmation.box->setIcon(QMessageBox::Warning);
    // Blocks this window only. The box is opened with open(), which returns at once, so the
    // session goes on and refreshes still arrive while the question stands.
    confirmation.box->setWindowModality(Qt::WindowModal);
    // Both buttons start without a text; show() has to run before the box is opened.
    confirmation.destructive = confirmation.box->addButton(QString(), QMessageBox::DestructiveRole);
    confirmation.cancel = confirmation.box->addButton(QString(), QMessageBox::RejectRole);
    // Cancel is both the default button and the one Escape stands for, so discarding takes a
    // deliberate choice.
    confirmation.box->setDefaultButton(confirmation.cancel);
    confirmation.box->setEscapeButton(confirmation.cancel);
    return confirmation;
}

QWidget *RecorderPage::makeCapturingSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("capturingSection"));
    auto *layout = sectionLayout(section);

    // Starts with no levels; refresh() sets them, and the colour again, while the section is
    // shown.
    m_meter = new MeterView({}, semanticColor(SemanticColor::red, *this));
    m_meter->setObjectName(QStringLiteral("meter"));
    m_meter->setFixedSize(kRecorderPageMeterSize);
    layout->addWidget(inset(m_meter, 22));

    m_pauseResume = new ProductPlainButton;
    m_pauseResume->setObjectName(QStringLiteral("pauseResume"));
    m_pauseResume->setText(QStringLiteral("Pause"));
    // One signal serves both directions: the session works out whether to pause or resume, and
    // refresh() changes the label afterwards.
    connect(m_pauseResume, &QAbstractButton::clicked, &m_session, &ProductSession::pauseResume);
    m_column->ringFocus(m_pauseResume);
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(22);
    divider->setForegroundRole(QPalette::Mid);
    m_capturingMicrophone = new MicrophoneLabel(*m_context.symbols);
    m_capturingMicrophone->setObjectName(QStringLiteral("capturingMicrophone"));
    auto *controls = new QWidget;
    auto *controlsLayout = new QHBoxLayout(controls);
    controlsLayout->setContentsMargins(kRecorderPageSideInset, 12, kRecorderPageSideInset, 0);
    controlsLayout->setSpacing(18);
    // This stretch and the one after the label centre the row.
    controlsLayout->addStretch(1);
    controlsLayout->addWidget(m_pauseResume, 0, Qt::AlignVCenter);
    controlsLayout->addWidget(divider, 0, Qt::AlignVCenter);
    // The label may shrink to its 13 px symbol, so in a narrow window a long microphone name is
    // cut first.
    controlsLayout->addWidget(m_capturingMicrophone, 0, Qt::AlignVCenter);
    controlsLayout->addStretch(1);
    layout->addWidget(controls);

    m_liveTranscript = new LiveTranscriptView(QStringLiteral("Live transcript"), *m_context.desktopSettings);
    m_liveTranscript->setObjectName(QStringLiteral("liveTranscript"));
    // Above this width the inset's side stretches take the rest and keep the view centred.
    m_liveTranscript->setMaximumWidth(kTranscriptWidth);
    layout->addWidget(inset(m_liveTranscript, 36, kRecorderPageSideInset, true));

    layout->addWidget(inset(makeDiscardButton(QStringLiteral("Discard recording"), QStringLiteral("discardRecording")), 20));
    return section;
}

QWidget *RecorderPage::makeFinalizingSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("finalizingSection"));
    auto *layout = sectionLayout(section);

    m_finalizingMessage = smallPrint();
    m_finalizingMessage->setObjectName(QStringLiteral("finalizingMessage"));
    layout->addWidget(inset(m_finalizingMessage, 24, kRecorderPageSideInset, true));

    // A view of its own, not the live one moved here: its scroll position and whether it follows
    // the end are separate from those of the capture.
    m_preview = new LiveTranscriptView(QStringLiteral("Transcript preview"), *m_context.desktopSettings);
    m_preview->setObjectName(QStringLiteral("transcriptPreview"));
    m_preview->setMaximumWidth(kTranscriptWidth);
    // The box is kept, not just the view, so that hiding it takes the 24 px gap away too.
    m_previewArea = inset(m_preview, 24, kRecorderPageSideInset, true);
    layout->addWidget(m_previewArea);

    // Kept for two uses in refresh(): hiding the button once delivery is confirmed, and finding
    // the control that gets the keyboard while the record button is disabled.
    m_stopTranscribingArea = inset(makeDiscardButton(QStringLiteral("Stop transcribing"), QStringLiteral("stopTranscribing")), 20);
    layout->addWidget(m_stopTranscribingArea);
    return section;
}

QWidget *RecorderPage::makeIdleSection()
{
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("idleSection"));
    auto *layout = sectionLayout(section);

    // Groups the explanation and its two buttons, so that refresh() can show or hide them in one
    // call.
    m_recovery = new QWidget;
    m_recovery->setObjectName(QStringLiteral("recovery"));
    auto *recoveryLayout = sectionLayout(m_recovery);
    recoveryLayout->addWidget(inset(smallPrint(QStringLiteral("This capture needs attention before you can quit or "
                                                              "change accounts. Saved Library audio will remain.")),
                                    20, kRecorderPageSideInset, true));
    auto *retry = new QPushButton(QStringLiteral("Retry saving"));
    retry->setObjectName(QStringLiteral("retrySaving"));
    // The generation of the click itself: a retry is never ignored as stale.
    connect(retry, &QPushButton::clicked, this,
            [this] { m_session.resolveCaptureRecovery(false, m_session.recordingControlGeneration()); });
    auto *discardCapture = new QPushButton(QStringLiteral("Discard capture"));
    discardCapture->setObjectName(QStringLiteral("discardCapture"));
    // Discarding asks first, unlike retrying, which acts at once.
    connect(discardCapture, &QPushButton::clicked, this, &RecorderPage::askToDiscardCapture);
    auto *buttons = new QWidget;
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 12, 0, 0);
    buttonsLayout->addWidget(retry);
    buttonsLayout->addWidget(discardCapture);
    recoveryLayout->addWidget(buttons, 0, Qt::AlignHCenter);
    layout->addWidget(m_recovery);

    m_idleMicrophone = new MicrophoneLabel(*m_context.symbols);
    m_idleMicrophone->setObjectName(QStringLiteral("idleMicrophone"));
    // Not filling: the label keeps its natural width, so symbol and name stand centred as a pair.
    layout->addWidget(inset(m_idleMicrophone, 24, kRecorderPageSideInset));

    m_transcriptionLine = smallPrint();
    m_transcriptionLine->setObjectName(QStringLiteral("transcriptionLine"));
    layout->addWidget(inset(m_transcriptionLine, 17, kRecorderPageSideInset, true));

    auto *setup = new QPushButton(QStringLiteral("Set up local transcription…"));
    setup->setObjectName(QStringLiteral("setUpLocalTranscription"));
    connect(setup, &QPushButton::clicked, this, [this] { m_session.openSettings(SettingsPage::transcription); });
    m_setupArea = inset(setup, 14);
    layout->addWidget(m_setupArea);

    // Text and link share one widget, since they are shown under the same condition.
    m_microphoneHint = new QWidget;
    m_microphoneHint->setObjectName(QStringLiteral("microphoneHint"));
    auto *hintLayout = sectionLayout(m_microphoneHint);
    hintLayout->addWidget(inset(smallPrint(QStringLiteral("Allow microphone access in your desktop’s privacy settings to "
                                                          "continue.")),
                                12, kRecorderPageSideInset, true));
    auto *privacy = new ProductLinkButton(QStringLiteral("Open Microphone Privacy Settings"));
    privacy->setObjectName(QStringLiteral("openMicrophonePrivacySettings"));
    // This desktop may have no such page; nothing is told either way.
    connect(privacy, &QAbstractButton::clicked, this,
            [this] { m_context.settingsOpener->open(DesktopSettingsOpener::Page::microphonePrivacy); });
    hintLayout->addWidget(privacy, 0, Qt::AlignHCenter);
    layout->addWidget(m_microphoneHint);

    // refresh() shows this while the snapshot is busy. While the microphone starts, the record
    // button is disabled and passes the keyboard to the button in here.
    m_cancelArea = inset(makeDiscardButton(QStringLiteral("Cancel recording"), QStringLiteral("cancelRecording")), 16);
    layout->addWidget(m_cancelArea);
    return section;
}

// Discard recording, Stop transcribing and Cancel recording are all made here and ask the same
// question handler; its wording comes from the phase, not from the button pressed.
ProductPlainButton *RecorderPage::makeDiscardButton(const QString &title, const QString &objectName)
{
    auto *button = new ProductPlainButton(title);
    button->setObjectName(objectName);
    button->setFont(productFont(ProductMetrics::metadata));
    connect(button, &QAbstractButton::clicked, this, &RecorderPage::askToDiscard);
    m_column->ringFocus(button);
    return button;
}

QString RecorderPage::elapsedText() const
{
    return m_elapsed->text();
}

QString RecorderPage::status() const
{
    return m_status->text();
}

int RecorderPage::topSpacing() const
{
    // Undoes the subtraction in refresh(): a wanted spacing of 50 px is stored as 40 and returned
    // as 50.
    return m_topSpace->sizeHint().height() + RecordButton::shadowMargin;
}

void RecorderPage::refresh()
{
    const SessionSnapshot &snapshot = m_session.snapshot();
    const ProductPreferences &preferences = m_session.preferences();
    const CompactRecordingPresentation presentation(snapshot, preferences.mode, m_session.hasRecordingAccount());
    const RecorderSection section = recorderSection(snapshot.phase);

    // Laid out again only when the space changes: a layout measures the whole live transcript.
    const int topSpace = recorderTopSpacing(snapshot.phase) - RecordButton::shadowMargin;
    if (m_topSpace->sizeHint().height() != topSpace) {
        m_topSpace->changeSize(0, topSpace, QSizePolicy::Minimum, QSizePolicy::MinimumExpanding);
        // changeSize() does not tell the layout, which would go on using the old height.
        m_column->layout()->invalidate();
    }
    // Disabled, the button hands the keyboard to the phase's own control (Cancel recording while
    // the microphone starts, Stop transcribing while the transcript is finished) once the sections
    // below show it; enabled again, it takes the keyboard back before that control goes. Never the
    // toolbar's, which a screen reader would read out in between.
    const bool buttonEnabled = RecordButton::enabledIn(snapshot.phase);
    // This has to come before the sections change. Hiding the control that holds the keyboard
    // would move the focus on, and the button would then take that for the user's own move and not
    // claim it back.
    if (buttonEnabled)
        m_recordButton->setPhase(snapshot.phase);
    m_elapsed->setText(durationText(presentation.elapsed));
    // Only while recording; a pause hides the dot although the capturing section stays.
    m_recordingDot->setVisible(snapshot.phase == RecordingPhase::recording);
    m_status->setText(recorderStatus(snapshot));

    m_capturing->setVisible(section == RecorderSection::capturing);
    // Only the section on show is filled. The others keep their old texts, which are replaced
    // before they are seen, because this same pass shows and fills a section.
    if (section == RecorderSection::capturing) {
        const bool paused = snapshot.phase == RecordingPhase::paused;
        m_meter->setLevels(snapshot.levels);
        // Looked up at each refresh, so the colour fits both the pause state and the current
        // appearance.
        m_meter->setColor(semanticColor(paused ? SemanticColor::secondary : SemanticColor::red, *this));
        m_pauseResume->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
        // The symbol is sized to the height of the button's own font, so it matches the label
        // beside it.
        m_pauseResume->setSymbol(paused ? QStringLiteral("play.fill") : QStringLiteral("pause.fill"),
                                 m_pauseResume->fontMetrics().height(), *m_context.symbols);
        m_capturingMicrophone->setName(snapshot.microphoneName);
        m_liveTranscript->setText(liveTranscriptText(snapshot));
    }

    m_finalizing->setVisible(section == RecorderSection::finalizing);
    if (section == RecorderSection::finalizing) {
        m_finalizingMessage->setText(finalizingMessage(snapshot, preferences.mode));
        // An empty text hides the heading as well, which would otherwise stand over an empty view.
        m_previewArea->setVisible(!snapshot.liveText.isEmpty());
        // Also set when empty, so that no text of an earlier recording stays in the hidden view.
        m_preview->setText(snapshot.liveText);
        // Once the snapshot shows a confirmed delivery the button goes.
        m_stopTranscribingArea->setVisible(!snapshot.showsConfirmedDelivery());
    }

    m_idle->setVisible(section == RecorderSection::idle);
    if (section == RecorderSection::idle) {
        m_recovery->setVisible(m_session.hasUnresolvedCapture());
        m_idleMicrophone->setName(snapshot.microphoneName);
        // The line depends on the mode in the preferences alone, not on the snapshot.
        m_transcriptionLine->setText(transcriptionLine(preferences.mode));
        m_setupArea->setVisible(
            showsLocalTranscriptionSetup(m_session.isPreview(), preferences.mode, preferences.localModelPath));
        m_microphoneHint->setVisible(showsMicrophoneAccessHint(snapshot));
        m_cancelArea->setVisible(snapshot.isBusy());
    }
    if (!buttonEnabled) {
        // Two phases disable the button, starting and finalizing, so anything but starting means
        // finalizing here.
        QWidget *phaseArea = snapshot.phase == RecordingPhase::starting ? m_cancelArea : m_stopTranscribingArea;
        // isVisibleTo() asks whether the area would show if the page did, so the choice is also
        // right while the window is hidden. With nullptr, as when the stop button is gone, Qt
        // moves the focus to the next control.
        m_recordButton->setPhase(snapshot.phase, phaseArea->isVisibleTo(this) ? firstTabStop(*phaseArea) : nullptr);
    }

    m_footer->setText(recorderFooter(preferences.minimizeOnStart));

    // An open confirmation reads the phase at every refresh.
    if (m_confirmDiscard)
        m_discardDialog.show(discardConfirmation(snapshot.phase));
    // Comes last, because both the sections and the focus changes above can move the ring.
    m_column->updateRings();
}

void RecorderPage::pressRecordButton()
{
    const SessionSnapshot &snapshot = m_session.snapshot();
    // Checked first, so that a running capture can be stopped whatever the transcription settings
    // are. Paused counts too if the snapshot says it is capturing.
    if (snapshot.isCapturing()) {
        m_session.stop();
        return;
    }
    // In this case the press leads to the settings and no recording starts; the user has to press
    // again afterwards.
    if (startOpensTranscriptionSettings(m_session)) {
        openTranscriptionSettingsForModel(m_session);
        return;
    }
    // The session handles a missing account, a busy recorder and a refused start.
    m_session.start();
}

void RecorderPage::askToDiscard()
{
    // Ties the answer to what the user saw. Asked at generation 7, the dialog passes on 7 even if
    // a stop has since moved the session to 8, and the session then ignores it.
    m_discardGeneration = m_session.recordingControlGeneration();
    // Lets refresh() reword the open question when the phase changes under it, for instance from
    // recording to finalizing.
    m_confirmDiscard = true;
    m_discardDialog.show(discardConfirmation(m_session.snapshot().phase));
    // Returns at once; the answer arrives in the handlers connected in the constructor.
    m_discardDialog.box->open();
}

void RecorderPage::askToDiscardCapture()
{
    // Noted at the question, as in askToDiscard(), so that an outdated confirmation can be told
    // apart. Retry saving reads the generation at its click instead, as no question comes between.
    m_recoveryDiscardGeneration = m_session.recordingControlGeneration();
    m_confirmRecoveryDiscard = true;
    // No text is set here, because the constructor has already filled it in.
    m_recoveryDialog.box->open();
}
