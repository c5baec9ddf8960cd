// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingRenameDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kMinimumWidth = 320;
}

bool RecordingRenameDialog::canSave(const QString &name)
{
    return !name.trimmed().isEmpty();
}

RecordingRenameDialog::RecordingRenameDialog(QWidget *parent)
    : QDialog(parent)
    , m_field(new QLineEdit(this))
{
    setObjectName(QStringLiteral("renameRecording"));
    setWindowTitle(QStringLiteral("Rename recording"));
    setMinimumWidth(kMinimumWidth);

    // Made inside the dialog, so that Tab goes from the field through the buttons in their order.
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(QStringLiteral("Recording name"), this);
    label->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("recordingName"));
    m_field->setAccessibleName(QStringLiteral("Recording name"));
    auto *buttons = new QDialogButtonBox(this);
    m_cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_save, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addWidget(buttons);

    // Every change of the field's text counts, typed or set by an assistive tool (which sets the
    // text as a program does, with no textEdited); setName() sends the name its owner already has.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &name) {
        updateSave();
        Q_EMIT nameEdited(name);
    });
    updateSave();
}

void RecordingRenameDialog::setName(const QString &name)
{
    if (m_field->text() != name)
        m_field->setText(name);
    updateSave();
}

void RecordingRenameDialog::reject()
{
    done(cancelled);
}

void RecordingRenameDialog::closeEvent(QCloseEvent *event)
{
    if (isVisible())
        done(closed);
    event->accept();
}

void RecordingRenameDialog::updateSave()
{
    m_save->setEnabled(canSave(m_field->text()));
}
