// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecorderPageRules.h"

#include <QuorvantisViews/toolkit/ViewContext.h>

#include <QWidget>

#include <optional>

class LiveTranscriptView;
class MeterView;
class MicrophoneLabel;
class ProductLinkButton;
class ProductPlainButton;
class ProductSession;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpacerItem;
class RecordButton;

// The page from which the user starts, pauses, resumes, stops and discards a recording: the round
// record button, the elapsed time, a one-line status and a section that follows the phase (meter,
// pause or resume, microphone and live transcript while capturing; the finishing message, the
// transcript preview and "Stop transcribing" while the transcript is finished; microphone,
// transcription mode, set-up, permission and recovery controls otherwise), over a footer. It
// reads the session at every refresh and acts only through its operations. Its own state is the
// two confirmations, each with the recording-control generation read when it was asked for, so
// that a recording that moved on meanwhile is left alone.
class RecorderPage final : public QWidget {
    Q_OBJECT

public:
    RecorderPage(ProductSession &session, ViewContext context, QWidget *parent = nullptr);
    ~RecorderPage() override;

    RecordButton &recordButton() const { return *m_recordButton; }
    QString elapsedText() const;
    QString status() const;
    // The least space above the record button, as the design gives it.
    int topSpacing() const;
    // The confirmation dialogs; hidden while not asked for.
    QMessageBox &discardDialog() const { return *m_discardDialog.box; }
    QMessageBox &recoveryDialog() const { return *m_recoveryDialog.box; }
    std::optional<quint64> discardGeneration() const { return m_discardGeneration; }
    std::optional<quint64> recoveryDiscardGeneration() const { return m_recoveryDiscardGeneration; }

private:
    class Column;
    // A window-modal confirmation with its destructive and cancel buttons.
    struct Confirmation {
        QMessageBox *box = nullptr;
        QPushButton *destructive = nullptr;
        QPushButton *cancel = nullptr;

        void show(const ConfirmationText &text) const;
    };

    Confirmation makeConfirmation(const QString &objectName);

    QWidget *makeCapturingSection();
    QWidget *makeFinalizingSection();
    QWidget *makeIdleSection();
    // A button in small print that asks for the discard confirmation.
    ProductPlainButton *makeDiscardButton(const QString &title, const QString &objectName);
    void refresh();
    void pressRecordButton();
    void askToDiscard();
    void askToDiscardCapture();

    ProductSession &m_session;
    ViewContext m_context;
    Column *m_column;
    QSpacerItem *m_topSpace;
    RecordButton *m_recordButton;
    QLabel *m_elapsed;
    QWidget *m_recordingDot;
    QLabel *m_status;

    QWidget *m_capturing;
    MeterView *m_meter;
    ProductPlainButton *m_pauseResume;
    MicrophoneLabel *m_capturingMicrophone;
    LiveTranscriptView *m_liveTranscript;

    QWidget *m_finalizing;
    QLabel *m_finalizingMessage;
    QWidget *m_previewArea;
    LiveTranscriptView *m_preview;
    QWidget *m_stopTranscribingArea;

    QWidget *m_idle;
    QWidget *m_recovery;
    MicrophoneLabel *m_idleMicrophone;
    QLabel *m_transcriptionLine;
    QWidget *m_setupArea;
    QWidget *m_microphoneHint;
    QWidget *m_cancelArea;

    QLabel *m_footer;

    Confirmation m_discardDialog;
    Confirmation m_recoveryDialog;
    bool m_confirmDiscard = false;
    std::optional<quint64> m_discardGeneration;
    bool m_confirmRecoveryDiscard = false;
    std::optional<quint64> m_recoveryDiscardGeneration;
};
