// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

class QToolButton;

// The popover of the toolbar's recording control: "Pause" (or "Resume" while paused) and "Stop"
// side by side on the popover material, in a frameless popup window that opens under the control
// and gives "Pause" the focus. A click outside or Escape closes it, as the window system's
// dismissal; either way `closed` tells the owner. It only asks: the owner acts on the session.
class RecordingControlsPopover final : public QWidget {
    Q_OBJECT

public:
    explicit RecordingControlsPopover(const ViewContext &context, QWidget *parent = nullptr);

    // Shows the buttons as they are in `snapshot`: both disabled unless a capture runs.
    void setSnapshot(const SessionSnapshot &snapshot);
    // Opens under `control`, centred on it, and focuses "Pause".
    void openUnder(const QWidget &control);

    QToolButton &pauseResumeButton() const { return *m_pauseResume; }
    QToolButton &stopButton() const { return *m_stop; }

Q_SIGNALS:
    void pauseResumeRequested();
    void stopRequested();
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showLabel(QToolButton &button, const QString &symbol, const QString &text);

    ViewContext m_context;
    QToolButton *m_pauseResume;
    QToolButton *m_stop;
    SessionSnapshot m_snapshot;
};
