// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisViews/toolkit/ProductPalette.h>

#include <QAbstractButton>

class QLabel;
class SymbolView;
struct ViewContext;

// The toolbar's recording control: the phase glyph and the elapsed time in a 104 × 24 button that
// opens the recording-controls popover. It is named "Recording controls" with the elapsed time as
// its value, and is enabled only while a capture runs.
class RecordingControlButton final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize frame { 104, 24 };

    // What the control shows in a snapshot's phase.
    struct Look {
        QString glyph;
        SemanticColor glyphColor;
        QString help;
        bool enabled;

        bool operator==(const Look &) const = default;
    };
    static Look look(const SessionSnapshot &snapshot);

    explicit RecordingControlButton(const ViewContext &context, QWidget *parent = nullptr);

    void setSnapshot(const SessionSnapshot &snapshot);
    QString elapsedText() const;
    const QString &glyph() const;
    SemanticColor glyphColor() const;

protected:
    // The glyph and the time are child widgets over the surface the glyph style paints.
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolView *m_glyph;
    QLabel *m_elapsed;
};
