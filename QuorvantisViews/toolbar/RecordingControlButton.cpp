// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingControlButton.h"

#include <QuorvantisProduct/session/DurationText.h>
#include <QuorvantisViews/controls/SymbolView.h>
#include <QuorvantisViews/controls/ToolbarGlassButtonStyle.h>
#include <QuorvantisViews/toolkit/ProductFonts.h>
#include <QuorvantisViews/toolkit/ProductMetrics.h>
#include <QuorvantisViews/toolkit/SecondaryLabel.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QHBoxLayout>

namespace {
// Shows a session snapshot as a glyph and an elapsed time inside a button of fixed size. look()
// derives the appearance from the snapshot alone, without touching a widget, and setSnapshot()
// passes the result on to the two child widgets and the button's own tooltip and enabled state.
// The getters read back from the children, so no second copy of the shown values has to be kept in
// step.
constexpr int kPadding = 9;
constexpr int kRecordingControlButtonSpacing = 7;
constexpr int kRecordingControlButtonGlyphSize = 13;
}

RecordingControlButton::Look RecordingControlButton::look(const SessionSnapshot &snapshot)
{
    // Paused is tested before capturing, so it keeps its own glyph whatever isCapturing() says;
    // colour and enabled state depend on isCapturing() alone.
    const bool capturing = snapshot.isCapturing();
    Look look {
        .glyph = snapshot.phase == RecordingPhase::paused ? QStringLiteral("pause.fill")
            : capturing                                   ? QStringLiteral("record.circle.fill")
                                                          : QStringLiteral("hourglass"),
        .glyphColor = capturing ? SemanticColor::red : SemanticColor::secondary,
        .help = QStringLiteral("Finishing recording"),
        .enabled = capturing,
    };
    // Starting replaces just the help text; its glyph, colour and enabled state stay as set above.
    if (snapshot.phase == RecordingPhase::starting)
        look.help = QStringLiteral("Starting recording");
    else if (snapshot.phase == RecordingPhase::paused)
        look.help = QStringLiteral("Resume or stop recording");
    else if (capturing)
        look.help = QStringLiteral("Pause or stop recording");
    return look;
}

RecordingControlButton::RecordingControlButton(const ViewContext &context, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(new SymbolView(QStringLiteral("hourglass"), SemanticColor::secondary, kRecordingControlButtonGlyphSize, *context.symbols))
    , m_elapsed(new SecondaryLabel)
{
    setFixedSize(frame);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Recording controls"));
    m_glyph->setObjectName(QStringLiteral("glyph"));
    m_glyph->setFixedSize(kRecordingControlButtonGlyphSize, kRecordingControlButtonGlyphSize);
    m_elapsed->setObjectName(QStringLiteral("elapsed"));
    // Digits of one width keep the centred pair from shifting while the time counts on with the
    // same number of digits.
    m_elapsed->setFont(monospacedDigitFont(productFont(ProductMetrics::body)));
    // Lets a press on the time reach the button beneath.
    m_elapsed->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kPadding, 0, kPadding, 0);
    row->setSpacing(kRecordingControlButtonSpacing);
    // Equal stretches at both ends centre the pair. Of the 104 px, 18 go to padding, 13 to the
    // glyph and 7 to the gap, which leaves 66 for the time.
    row->addStretch(1);
    row->addWidget(m_glyph, 0, Qt::AlignVCenter);
    row->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    row->addStretch(1);
    ToolbarGlassButtonStyle::apply(*this, context);
}

void RecordingControlButton::setSnapshot(const SessionSnapshot &snapshot)
{
    const Look shown = look(snapshot);
    m_glyph->setSymbol(shown.glyph, shown.glyphColor);
    const QString elapsed = durationText(snapshot.elapsed);
    m_elapsed->setText(elapsed);
    // Qt's bridge passes no value text on to a screen reader; the description carries it.
    setAccessibleDescription(elapsed);
    setToolTip(shown.help);
    setEnabled(shown.enabled);
}

QString RecordingControlButton::elapsedText() const
{
    return m_elapsed->text();
}

const QString &RecordingControlButton::glyph() const
{
    return m_glyph->name();
}

SemanticColor RecordingControlButton::glyphColor() const
{
    return m_glyph->color();
}

// QAbstractButton leaves this pure virtual, so it has to be defined even with nothing to draw.
void RecordingControlButton::paintEvent(QPaintEvent *)
{
}
