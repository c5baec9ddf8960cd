// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalRecognitionReuse.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisLocalIntegration/runtime/HostExecutable.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Whether the file at `path` is an executable for this machine (host_executable::isHeader).
bool isHostExecutable(const QString &path)
{
    const FileDescriptor file(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isValid())
        return false;
    char header[host_executable::kHeaderBytes];
    size_t filled = 0;
    // read() may return fewer bytes than asked, so the loop goes on until all 20 are there. A
    // shorter file ends it with a count of 0 and is no executable.
    while (filled < sizeof header) {
        const ssize_t got = read(file.get(), header + filled, sizeof header - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        filled += size_t(got);
    }
    return host_executable::isHeader(QByteArrayView(header, sizeof header));
}

} // namespace

std::shared_ptr<LocalRecognitionReuse> LocalRecognitionReuse::includedRuntime(const LocalWhisperConfiguration &configuration,
                                                                              const QString &language)
{
    // The configuration names a variant only for the recognizer shipped with the application.
    if (!configuration.includedRuntimeVariant || !isHostExecutable(configuration.executableURL.toLocalFile()))
        return nullptr;
    return std::make_shared<LocalRecognitionReuse>(configuration, language);
}

LocalRecognitionReuse::LocalRecognitionReuse(LocalWhisperConfiguration configuration, QString language)
    : m_configuration(std::move(configuration))
    , m_language(std::move(language))
{
}

// Copies of the identity can outlive the tracker; closing the monitor makes them report a change
// from then on.
LocalRecognitionReuse::~LocalRecognitionReuse()
{
    invalidate();
}

// The lock is held only to read and to store the baseline, not while the identity is built or
// checked, so invalidate() never waits for a build. It can therefore run in between, which is why
// m_unavailable is tested twice.
std::optional<LocalRecognitionIdentity> LocalRecognitionReuse::identity(const LocalRecognitionFile::CancellationCheck &cancellationCheck)
{
    std::optional<LocalRecognitionIdentity> candidate;
    {
        const std::lock_guard guard(m_lock);
        if (m_unavailable)
            return std::nullopt;
        candidate = m_baseline;
    }
    if (!candidate) {
        // Catches everything, a cancellation included, so one interrupted build ends reuse for the
        // whole session.
        try {
            candidate = LocalRecognitionIdentity::build(m_configuration, m_language, cancellationCheck);
        } catch (...) {
            invalidate();
            return std::nullopt;
        }
    }
    // Applies to a stored baseline and to an identity just built, whose files may have changed
    // during the build.
    if (!candidate->isCurrent()) {
        invalidate();
        return std::nullopt;
    }
    {
        const std::lock_guard guard(m_lock);
        if (!m_unavailable) {
            m_baseline = candidate;
            return candidate;
        }
    }
    // invalidate() ran meanwhile and could not see this candidate, so its monitor has to be closed
    // here.
    candidate->monitor->close();
    return std::nullopt;
}

void LocalRecognitionReuse::invalidate()
{
    std::optional<LocalRecognitionIdentity> baseline;
    {
        const std::lock_guard guard(m_lock);
        m_unavailable = true;
        // Taken out under the lock and closed after it is released. A second call finds no
        // baseline and closes nothing.
        baseline = std::exchange(m_baseline, std::nullopt);
    }
    if (baseline)
        baseline->monitor->close();
}
