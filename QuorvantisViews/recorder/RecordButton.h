// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SessionSnapshot.h>

#include <QAbstractButton>
#include <QPointer>

class ProductActivityIndicator;
class TintedSymbolCache;
struct ViewContext;

// The recorder page's large round button: an 88 px circle with a vertical gradient (red while
// capturing, the control and window backgrounds otherwise), a white outline, and the stop glyph
// while capturing, the microphone otherwise, or a small activity indicator while the microphone
// starts or the transcript is finished, when the button is disabled. It stands on a faint circle
// 5 px larger all round, with a soft shadow, and draws its circular focus ring. Its accessible
// name and tooltip say what it does in the phase. A button that had the keyboard focus when it
// was disabled takes it back once enabled, unless the focus moved on meanwhile, so that the key
// that started a capture also stops it.
class RecordButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int diameter = 88;
    static constexpr int padding = 5;
    // Room around the padded circle for the shadow.
    static constexpr int shadowMargin = 10;

    explicit RecordButton(const ViewContext &context, QWidget *parent = nullptr);

    // Shows the button as it is in `phase`. Disabled while it has the keyboard, it hands it to
    // `keyboardWhileBusy` when given, else to the next control, and takes it back once enabled
    // unless the user moved it meanwhile.
    void setPhase(RecordingPhase phase, QWidget *keyboardWhileBusy = nullptr);
    // Whether the button takes presses in `phase`: not while the microphone starts or the
    // transcript is finished.
    static bool enabledIn(RecordingPhase phase);
    RecordingPhase phase() const { return m_phase; }
    bool showsActivity() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &position) const override;

private:
    QRectF padded() const;

    TintedSymbolCache &m_symbols;
    ProductActivityIndicator *m_activity;
    RecordingPhase m_phase = RecordingPhase::ready;
    // Where the window put the focus when the disabled button lost it.
    QPointer<QWidget> m_focusWentTo;
    bool m_focusTaken = false;
};
