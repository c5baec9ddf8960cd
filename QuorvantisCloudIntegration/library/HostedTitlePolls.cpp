// SPDX-License-Identifier: GPL-3.0-or-later
// The driver's side of the generated-title polls: which saved recordings are polled, and one
// attempt of a poll, which asks the service for the recording and takes the title it generated
// unless the user chose one meanwhile.
#include "HostedRecordingDriver.h"

#include "HostedIdentifier.h"

#include <QuorvantisFoundation/Graphemes.h>
#include <QuorvantisFoundation/Json.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisProduct/driver/PublicEngineDriver.h>

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace {

// A generated title is taken only up to this many user-perceived characters.
constexpr qsizetype kLongestGeneratedTitle = 80;

} // namespace

void HostedRecordingDriver::scheduleTitleRefresh(const RecordingItem &saved)
{
    if (!saved.isSaved || saved.needsTranscription())
        return;
    if (m_outbox.titles.contains(HostedIdentifier::key(saved.id)))
        return;
    m_titleRefresh.start(saved.id, [driver = QPointer<HostedRecordingDriver>(this), lifecycle = m_lifecycle,
                                    saved](CancellationToken cancellation) {
        return refreshGeneratedTitle(driver, lifecycle, saved, std::move(cancellation));
    });
}

bool HostedRecordingDriver::awaitsGeneratedTitle(const RecordingItem &saved) const
{
    const QString key = HostedIdentifier::key(saved.id);
    if (m_outbox.deletions.contains(key) || m_outbox.titles.contains(key))
        return false;
    // Deleted, renamed or transcribed again since it was saved: the poll has nothing to do.
    return std::any_of(m_recordings.cbegin(), m_recordings.cend(), [&](const RecordingItem &entry) {
        return HostedIdentifier::key(entry.id) == key && entry.title == saved.title && entry.text() == saved.text();
    });
}

QCoro::Task<bool> HostedRecordingDriver::refreshGeneratedTitle(QPointer<HostedRecordingDriver> driver, quint64 lifecycle,
                                                               RecordingItem saved, CancellationToken cancellation)
{
    if (!driver || !driver->m_active || driver->m_lifecycle != lifecycle || driver->m_transcriptionRetryInProgress
        || !driver->awaitsGeneratedTitle(saved))
        co_return true;
    const QString key = HostedIdentifier::key(saved.id);
    QCoro::Task<QByteArray> asking = driver->request({QStringLiteral("recordings"), key}, "GET", std::nullopt, {},
                                                     std::nullopt, cancellation);
    const QByteArray answer = co_await std::move(asking);
    QJsonParseError parsing;
    const QJsonDocument document = QJsonDocument::fromJson(answer, &parsing);
    if (parsing.error != QJsonParseError::NoError)
        throw JsonError(parsing.errorString());

    cancellation.throwIfCancelled();
    if (!driver || !driver->m_active || driver->m_lifecycle != lifecycle || !driver->awaitsGeneratedTitle(saved))
        co_return true;
    const QJsonValue recording = document.object().value(QStringLiteral("recording"));
    const QJsonValue id = recording.toObject().value(QStringLiteral("id"));
    if (!recording.isObject() || !id.isString() || HostedIdentifier::key(id.toString()) != key)
        co_return true;
    const QString titleState = recording.toObject().value(QStringLiteral("titleState")).toString();
    if (titleState == u"pending" || titleState == u"generating")
        co_return false;
    if (titleState != u"generated")
        co_return true;
    const QJsonValue title = recording.toObject().value(QStringLiteral("title"));
    if (!title.isString() || trimmedOfUnicodeWhiteSpace(title.toString()).isEmpty()
        || exceedsGraphemeCount(title.toString(), kLongestGeneratedTitle))
        co_return true;

    // Under the identifier the local Library keeps, with the title exactly as generated.
    const auto local = std::find_if(driver->m_recordings.cbegin(), driver->m_recordings.cend(),
                                    [&key](const RecordingItem &entry) { return HostedIdentifier::key(entry.id) == key; });
    const QString localId = local == driver->m_recordings.cend() ? saved.id : local->id;
    const std::shared_ptr<PublicEngineDriver> core = driver->m_core;
    QCoro::Task<void> renaming = core->rename(localId, title.toString());
    co_await std::move(renaming);
    QCoro::Task<void> refreshing = core->refresh();
    co_await std::move(refreshing);
    co_return true;
}
