// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchAtLoginSetup.h"

#include <QuorvantisProduct/model/ProductIdentity.h>

#include <QuorvantisLib/engine/BlockingOperation.h>

#include <QuorvantisPlatform/linux/DesktopUrlOpener.h>
#include <QuorvantisPlatform/linux/XdgAutostartEntry.h>
#include <QuorvantisPlatform/linux/XdgDesktopSettingsOpener.h>

#include <QuorvantisFoundation/SharedTask.h>

#include <QPointer>
#include <QUrl>

namespace {
using LaunchAtLoginSetupStatus = LaunchAtLoginSetup::Status;

// Shows and changes whether the application starts at login, through callables that read the
// status, register, unregister and open the settings. A change runs in a fixed order: mark the
// model as updating, read the status afresh, run the one operation that is needed, read again, and
// judge the outcome by that second reading and by whether the operation threw. The updating flag
// keeps refreshes, further changes and the settings action out meanwhile. The desktop binding runs
// changes on a blocking pool, while the preview binding only sets a value in memory.
const QString kUpdateFailed = QStringLiteral(
    "Couldn’t update Launch at login. Check your desktop’s startup applications and try again.");
const QString kNotConfirmed = QStringLiteral(
    "Your desktop hasn’t confirmed this change. Check your desktop’s startup applications.");

// Never gives `unchecked` or `requiresApproval`: the autostart entry has no such states, so with
// the desktop binding the model does not leave its first reading in either of them.
LaunchAtLoginSetupStatus statusOf(XdgAutostartEntry::State state)
{
    switch (state) {
    case XdgAutostartEntry::State::disabled:
        return LaunchAtLoginSetupStatus::disabled;
    case XdgAutostartEntry::State::enabled:
        return LaunchAtLoginSetupStatus::enabled;
    case XdgAutostartEntry::State::notFound:
        return LaunchAtLoginSetupStatus::notFound;
    case XdgAutostartEntry::State::unavailable:
        break;
    }
    return LaunchAtLoginSetupStatus::unavailable;
}

// Runs one change of the entry on the blocking pool; its FileError reaches the awaiter.
LaunchAtLoginSetup::Change onBlockingPool(std::shared_ptr<const XdgAutostartEntry> entry,
    void (XdgAutostartEntry::*change)() const)
{
    // The returned lambda is itself a coroutine, and its captures live in the callable rather than
    // in the coroutine frame. Whoever calls it must keep the callable alive until the task ends,
    // as `setEnabled` does with its local copy. The inner lambda holds its own reference to the
    // entry for the pool's use.
    return [entry = std::move(entry), change]() -> QCoro::Task<void> {
        const SharedTask<void> done(BlockingOperation::run([entry, change] { ((*entry).*change)(); }));
        co_await done;
    };
}
}

LaunchAtLoginSetup::LaunchAtLoginSetup(ReadStatus readStatus, Change registerItem, Change unregisterItem,
    std::function<void()> openSettings, std::shared_ptr<ActivationNotifications> notifications)
    : m_readStatus(std::move(readStatus))
    , m_register(std::move(registerItem))
    , m_unregister(std::move(unregisterItem))
    , m_openPane(std::move(openSettings))
    , m_notifications(std::move(notifications))
{
}

std::shared_ptr<LaunchAtLoginSetup> LaunchAtLoginSetup::system()
{
    // One immutable entry is shared by the status reader, both changes and the settings action, so
    // they all work on the same autostart file and folder.
    const auto entry = std::make_shared<const XdgAutostartEntry>(XdgAutostartEntry::userConfigHome(),
        XdgAutostartEntry::systemConfigFolders(), ProductIdentity::bundleIdentifier(), ProductIdentity::displayName(),
        XdgAutostartEntry::thisExecutable());
    return std::make_shared<LaunchAtLoginSetup>(
        [entry] { return statusOf(entry->state()); },
        onBlockingPool(entry, &XdgAutostartEntry::enable),
        onBlockingPool(entry, &XdgAutostartEntry::disable),
        [entry] {
            XdgDesktopSettingsOpener settings;
            if (!settings.open(DesktopSettingsOpener::Page::startupApplications))
                DesktopUrlOpener().open(QUrl::fromLocalFile(entry->folder()));
        },
        ActivationNotifications::application());
}

std::shared_ptr<LaunchAtLoginSetup> LaunchAtLoginSetup::preview()
{
    // The three callables share this value, so a change made through one is what the next status
    // read returns.
    const auto status = std::make_shared<LaunchAtLoginSetupStatus>(LaunchAtLoginSetupStatus::disabled);
    return std::make_shared<LaunchAtLoginSetup>(
        [status] { return *status; },
        [status]() -> QCoro::Task<void> {
            *status = LaunchAtLoginSetupStatus::enabled;
            co_return;
        },
        [status]() -> QCoro::Task<void> {
            *status = LaunchAtLoginSetupStatus::disabled;
            co_return;
        },
        [] {}, ActivationNotifications::application());
}

QString LaunchAtLoginSetup::explanation() const
{
    switch (m_status) {
    case LaunchAtLoginSetupStatus::unchecked:
        return QStringLiteral("Checking startup applications…");
    case LaunchAtLoginSetupStatus::disabled:
    case LaunchAtLoginSetupStatus::enabled:
    case LaunchAtLoginSetupStatus::notFound:
        return QStringLiteral("Open ") + ProductIdentity::displayName() + QStringLiteral(" when you log in to this computer.");
    case LaunchAtLoginSetupStatus::requiresApproval:
        return QStringLiteral("Off until you allow ") + ProductIdentity::displayName()
            + QStringLiteral(" in your desktop’s startup applications.");
    case LaunchAtLoginSetupStatus::unavailable:
        break;
    }
    return QStringLiteral("Launch at login is unavailable for this copy of ") + ProductIdentity::displayName() + QStringLiteral(".");
}

void LaunchAtLoginSetup::refresh()
{
    // An activation may arrive while a change is awaited. Its read is skipped, because
    // `setEnabled` reads the status itself once the change has ended.
    if (!m_isUpdating)
        updateStatus();
}

QCoro::Task<void> LaunchAtLoginSetup::setEnabled(bool enabled)
{
    if (m_isUpdating)
        co_return;
    // Set before the first suspension, so a second call made while the change is awaited returns
    // at the guard above.
    setUpdating(true);
    // The choice below rests on what the desktop reports now, not on the status last shown, which
    // may be stale or still `unchecked`.
    updateStatus();
    m_errorMessage.reset();
    Q_EMIT changed();

    // Asking for a state that already holds does nothing: `enabled` true with status `enabled` or
    // `requiresApproval` makes both flags false. So does `unavailable` with either request, and
    // turning off an entry that is `notFound`.
    const bool registers = enabled && (m_status == LaunchAtLoginSetupStatus::disabled || m_status == LaunchAtLoginSetupStatus::notFound);
    const bool unregisters = !enabled && (m_status == LaunchAtLoginSetupStatus::enabled || m_status == LaunchAtLoginSetupStatus::requiresApproval);
    if (!registers && !unregisters) {
        setUpdating(false);
        co_return;
    }

    // The call lives in this frame: the model may go while it is awaited.
    const Change change = registers ? m_register : m_unregister;
    const QPointer<LaunchAtLoginSetup> self(this);
    bool failed = false;
    try {
        QCoro::Task<void> call = change();
        co_await std::move(call);
    } catch (...) {
        // What went wrong is not shown: the line says where to look instead.
        failed = true;
    }
    // The model may have been destroyed during the await, so no member may be touched before this
    // test.
    if (!self)
        co_return;
    // Must come before the error line is set: a status that differs from the held one clears the
    // message, which would wipe out the one chosen below.
    updateStatus();
    if (failed)
        m_errorMessage = kUpdateFailed;
    else if (registers && m_status != LaunchAtLoginSetupStatus::enabled && m_status != LaunchAtLoginSetupStatus::requiresApproval)
        m_errorMessage = kNotConfirmed;
    else if (unregisters && m_status != LaunchAtLoginSetupStatus::disabled)
        m_errorMessage = kNotConfirmed;
    // This also announces the error line, which was set after the last `changed()`.
    setUpdating(false);
}

void LaunchAtLoginSetup::openSettings()
{
    if (!m_isUpdating)
        m_openPane();
}

void LaunchAtLoginSetup::appeared()
{
    refresh();
    if (!m_activation)
        m_activation = m_notifications->subscribe(*this, [this] { refresh(); });
}

void LaunchAtLoginSetup::disappeared()
{
    m_activation.reset();
}

void LaunchAtLoginSetup::updateStatus()
{
    const LaunchAtLoginSetupStatus status = m_readStatus();
    // An error line outlives refreshes that find the same status. After a failed registration that
    // left `disabled`, returning to the application keeps the message while the status is still
    // `disabled` and clears it once the status reads `enabled`.
    if (status != m_status)
        m_errorMessage.reset();
    m_status = status;
    Q_EMIT changed();
}

void LaunchAtLoginSetup::setUpdating(bool updating)
{
    m_isUpdating = updating;
    Q_EMIT changed();
}
