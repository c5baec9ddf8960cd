// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// The small window that asks for a recording's new name: "Rename recording", the field "Recording
// name", "Cancel" and "Save". It holds no name of its own: whoever opens it keeps the name, sets
// it with setName() and hears every change of the field through nameEdited(), typed or set by an
// assistive tool. "Save" is the default button and is enabled while the name has more than white
// space.
class RecordingRenameDialog final : public QDialog {
    Q_OBJECT

public:
    // How it closed: finished() carries one of these. "Cancel" and Escape cancel; `closed` is the
    // window system's close.
    enum Result { closed = QDialog::Rejected, saved = QDialog::Accepted, cancelled };

    // Whether `name` may be saved: something but spaces, tabs and line breaks.
    static bool canSave(const QString &name);

    explicit RecordingRenameDialog(QWidget *parent);

    void setName(const QString &name);
    QLineEdit &field() const { return *m_field; }
    QPushButton &saveButton() const { return *m_save; }
    QPushButton &cancelButton() const { return *m_cancel; }

    void reject() override;

Q_SIGNALS:
    void nameEdited(const QString &name);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateSave();

    QLineEdit *m_field;
    QPushButton *m_cancel;
    QPushButton *m_save;
};
