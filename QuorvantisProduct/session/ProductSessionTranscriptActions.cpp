// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProductSession.h"

#include "ErrorDescription.h"
#include "RecordingActionSelection.h"

#include <QuorvantisProduct/model/ProductWorkTicket.h>

#include <QuorvantisLib/delivery/PasteFallbackWriter.h>

#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/SecureFiles.h>

#include <QFileDialog>

namespace {
const auto copiedNotice = QStringLiteral("Copied to clipboard");
const auto notCopied = QStringLiteral("The text could not be copied.");
const auto exportedNotice = QStringLiteral("Transcript exported");
const auto notExported = QStringLiteral("The transcript could not be exported.");
const auto installWhileBusy = QStringLiteral("Finish recording, retry transcription or updating before installing a model.");
const auto installedWhileRecording = QStringLiteral("Model downloaded. Select it after recording finishes.");

// The user's own document, where the user chose: it gets the mode of any new file of theirs.
void writeTranscript(const RecordingItem &recording, const QString &path)
{
    AtomicFileWriter writer(path, NewFileAccess::asTheUmaskAllows);
    writer.write(recording.text().toUtf8());
    writer.commit();
}

// The same file once links are resolved; a path that cannot be resolved is compared as it stands.
bool isSameFile(const QString &first, const QString &second)
{
    try {
        return canonicalPath(first) == canonicalPath(second);
    } catch (const FileError &) {
        return first == second;
    }
}
}

QString proposedExportFileName(const RecordingItem &recording)
{
    return QString(recording.title).replace(u'/', u'-') + QStringLiteral(".txt");
}

std::optional<QString> chooseExportDestinationInDialog(const RecordingItem &recording)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Plain text (*.txt)"));
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    dialog.selectFile(proposedExportFileName(recording));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

void ProductSession::copy(const QString &text)
{
    if (!m_clipboard) {
        setErrorMessage(notCopied);
        return;
    }
    runCopy(this, m_clipboard, text);
}

// The clipboard's earlier contents are read first, which an owner may take seconds to give; the
// event loop runs on meanwhile.
QCoro::Task<void> ProductSession::runCopy(QPointer<ProductSession> session, std::shared_ptr<Clipboard> clipboard,
                                          QString text)
{
    QCoro::Task<bool> copying = copyToClipboard(std::move(text), *clipboard);
    const bool copied = co_await std::move(copying);
    if (!session)
        co_return;
    if (copied)
        session->setNotice(copiedNotice);
    else
        session->setErrorMessage(notCopied);
}

// The chooser is modal and runs the event loop; the ticket keeps the application from quitting
// while it is open.
void ProductSession::exportRecording(const RecordingItem &recording)
{
    if (m_isPreparingToTerminate) {
        setErrorMessage(ProductUpdateError(ProductUpdateError::Kind::busy).description());
        return;
    }
    const ProductWorkTicket ticket(m_backgroundWork);
    const QPointer<ProductSession> session(this);
    const RecordingActionSelection selection { .recordingID = recording.id, .generation = m_libraryActionGeneration };
    bool written = false;
    try {
        written = selection.exportRecording(*this, chooseExportDestination, writeTranscript);
    } catch (...) {
        if (session)
            setErrorMessage(notExported);
        return;
    }
    if (session && written)
        setNotice(exportedNotice);
}

void ProductSession::installLocalModel(const LocalModelDownload &model)
{
    if (m_isPreparingToTerminate || m_snapshot.isBusy() || m_transcriptionRetryTask) {
        setErrorMessage(installWhileBusy);
        return;
    }
    if (!m_modelInstaller)
        return;
    const QPointer<ProductSession> session(this);
    // The model in use by a running recording is never replaced under it.
    const auto canReplace = [session](const QString &destination) {
        if (!session)
            return false;
        const QString &inUse = session->m_preferences.localModelPath;
        return !(session->m_snapshot.isBusy() && !inUse.isEmpty() && isSameFile(inUse, destination));
    };
    const auto onInstalled = [session](const QString &path) {
        if (!session)
            return;
        if (session->m_snapshot.isBusy()) {
            session->setNotice(installedWhileRecording);
            return;
        }
        session->updatePreferences([&path](ProductPreferences &preferences) { preferences.localModelPath = path; });
    };
    m_modelInstaller->install(model, canReplace, onInstalled);
}
