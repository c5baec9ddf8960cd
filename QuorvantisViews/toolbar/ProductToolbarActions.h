// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/model/ProductPage.h>
#include <QuorvantisProduct/model/SessionSnapshot.h>
#include <QuorvantisProduct/session/RecordingActionSelection.h>
#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

#include <optional>

class ProductSession;
class QToolButton;
class RecordingActions;
class RecordingControlButton;
class RecordingControlsPopover;

// The trailing view of the main window's toolbar: "Copy transcript" and "Export transcript" on the
// transcript page of a Library recording, the recording control with its popover while a capture
// runs and the recorder page is not shown, "Minimize to bar" always, and the recording's menu
// button on the transcript page. Its width is given by the static rules below, which the
// application shell uses too; the items stand on the trailing edge. Its only state is whether the
// popover is open: it closes when the phase changes to one that does not capture, when compact
// mode comes on and when the page changes.
class ProductToolbarActions final : public QWidget {
    Q_OBJECT

public:
    static constexpr int fixedHeight = 24;

    // 32 for "Minimize to bar" alone, 134 with the transcript's four items, 110 more with the
    // recording control.
    static int width(bool hasTranscript, bool showsRecordingControls);
    // Whether the recording control shows: a capture is under way and the page is not the recorder.
    static bool showsRecordingControls(const ProductPage &page, bool isBusy);
    // The width for the session as it is now; a transcript page whose recording is not in the
    // Library counts as no transcript.
    static int width(const ProductSession &session);

    ProductToolbarActions(ProductSession &session, ViewContext context, QWidget *parent = nullptr);
    ~ProductToolbarActions() override;

    bool recordingControlsPresented() const { return m_recordingControlsPresented; }
    RecordingControlButton &recordingControl() const { return *m_control; }
    RecordingControlsPopover &popover() const { return *m_popover; }
    // The recording's menu button; null until a transcript page was shown.
    RecordingActions *recordingActions() const { return m_recordingActions; }

protected:
    void changeEvent(QEvent *event) override;

private:
    QToolButton *makeSymbolButton(const QString &objectName, const QString &label);
    void tintSymbols();
    void refresh();
    void setRecordingControlsPresented(bool presented);
    void observeSnapshot(const SessionSnapshot &snapshot);
    void observePage(const ProductPage &page);
    void copyTranscript();
    void exportTranscript();

    ProductSession &m_session;
    ViewContext m_context;
    QToolButton *m_copy;
    QToolButton *m_export;
    RecordingControlButton *m_control;
    QToolButton *m_minimize;
    RecordingActions *m_recordingActions = nullptr;
    RecordingControlsPopover *m_popover;

    bool m_recordingControlsPresented = false;
    // The transcript's recording as the copy and export buttons name it, taken at each refresh.
    std::optional<RecordingActionSelection> m_selection;
    // The values the popover's observers saw last.
    RecordingPhase m_lastPhase;
    ProductPage m_lastPage;
    bool m_lastCompact;
};
