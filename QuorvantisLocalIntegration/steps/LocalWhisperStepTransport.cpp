// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperStepTransport.h"

#include "LocalWhisperStepLimits.h"
#include "LocalWhisperStepRequest.h"

#include <QuorvantisFoundation/Cancellation.h>
#include <QuorvantisFoundation/SecureFiles.h>
#include <QuorvantisFoundation/Sha256.h>
#include <QuorvantisFoundation/Uuid.h>
#include <QuorvantisLocalIntegration/audio/LocalWAVConverter.h>
#include <QuorvantisLocalIntegration/process/LocalRunFolders.h>
#include <QuorvantisLocalIntegration/runtime/HostExecutable.h>
#include <QuorvantisLocalIntegration/session/LocalWhisperSession.h>

#include <QScopeGuard>

#include <algorithm>
#include <cstdlib>

namespace {

using LocalWhisperStepTransportCase = LocalTranscriptionError::Case;

// Runs one step of a streamed recognition as a child process and returns the answer only when it
// fits the job. recognize() first settles which executable and model are on disk, passes audio,
// request and response through files in a folder of its own, and checks the runtime files again
// before it reads the answer. cancel() may come from another thread, so the cancelled flag and the
// baseline share one lock, which is not held while the recognizer runs.
constexpr qint64 kGridBytes = local_step::kGridSamples * local_step::kCaptureBytesPerSample;
constexpr qint64 kNonFinalBytes = local_step::kNonFinalMinimumSamples * local_step::kCaptureBytesPerSample;
constexpr qint64 kMaximumBytes = local_step::kFinalMaximumSamples * local_step::kCaptureBytesPerSample;

[[noreturn]] void fail(LocalWhisperStepTransportCase errorCase)
{
    throw LocalTranscriptionError(errorCase);
}

QString digestText(const QByteArray &digest)
{
    // The hex is lower case and provenIdentity() compares it case-sensitively, so the advertised
    // hash must be lower case too.
    return QString::fromLatin1(digest.toHex());
}

bool jobFits(const LocalWhisperStepTransport::Job &job)
{
    const qint64 bytes = job.pcm.size();
    // An offset must be a multiple of kGridBytes, 0 included. Only `final` permits another length
    // than kNonFinalBytes; a preview gets no exemption of its own.
    return job.offsetBytes >= 0 && job.offsetBytes % kGridBytes == 0 && bytes > 0 && bytes <= kMaximumBytes
        && (job.final || bytes == kNonFinalBytes);
}

// The samples the recognizer may report for `job`: one more or fewer than its PCM holds for a
// final step or preview, whose conversion rounds; exactly as many for a non-final step.
bool samplesFit(const LocalWhisperStepTransport::Job &job, qint64 samples)
{
    // The division drops a partial sample. With 16000 expected, a final job accepts 15999 to 16001
    // and any other job only 16000.
    const qint64 expected = job.pcm.size() / local_step::kCaptureBytesPerSample;
    if (samples < 1 || samples > local_step::kFinalMaximumSamples)
        return false;
    return job.final ? std::abs(samples - expected) <= 1 : samples == expected;
}

} // namespace

// Members initialize in the order the class declares them: m_reuse reads m_configuration and
// m_language, not the moved-from parameters, and m_runner dereferences m_launcher, which must not
// be null.
LocalWhisperStepTransport::LocalWhisperStepTransport(LocalWhisperConfiguration configuration, QString language,
                                                     QString advertisedHelperHash,
                                                     std::shared_ptr<SandboxedProcessLauncher> launcher)
    : m_configuration(std::move(configuration))
    , m_language(std::move(language))
    , m_advertisedHelperHash(std::move(advertisedHelperHash))
    , m_reuse(m_configuration, m_language)
    , m_launcher(std::move(launcher))
    , m_runner(*m_launcher)
{
}

LocalWhisperStepResponse LocalWhisperStepTransport::recognize(const Job &job)
{
    throwIfCancelled();
    // Throws before any folder exists, and ensures at least two files, which the use of files[1]
    // below relies on.
    const LocalRecognitionIdentity identity = provenIdentity();
    if (!jobFits(job))
        fail(LocalWhisperStepTransportCase::audio);

    const QString folder = m_configuration.workingDirectory.toLocalFile() + QStringLiteral("/step-") + newUuidText();
    // Set up before the folder is created, so that a failure halfway through its creation is
    // cleaned up too.
    const auto removeFolder = qScopeGuard([&folder] { local_run_folders::remove(folder); });
    ensurePrivateDirectory(folder);

    const QString capture = folder + QStringLiteral("/capture.wav");
    const QString input = folder + QStringLiteral("/input.wav");
    const auto check = [this] { throwIfCancelled(); };
    LocalWAVConverter::writePCM(job.pcm, QUrl::fromLocalFile(capture), kMaximumCaptureSeconds);
    LocalWAVConverter::convert(QUrl::fromLocalFile(capture), QUrl::fromLocalFile(input), check);
    const QByteArray inputWav = LocalRecognitionFile::read(QUrl::fromLocalFile(input), kMaximumInputBytes);

    const LocalWhisperStepRequest request{.final = job.final,
                                          .offsetSamples16k = job.offsetBytes / local_step::kCaptureBytesPerSample,
                                          .inputSHA256 = sha256Hex(inputWav),
                                          .modelSHA256 = digestText(identity.files[1].sha256),
                                          .helperSHA256 = m_advertisedHelperHash,
                                          .context = job.context};
    writeAtomically(folder + QStringLiteral("/request.json"), request.encoded());

    const QString response = folder + QStringLiteral("/transcript") + QLatin1String(local_step::kOutputSuffix);
    m_runner.run({.executable = m_configuration.executableURL.toLocalFile(),
                  .arguments = arguments(job, folder),
                  .directory = folder,
                  .timeout = timeLimit(m_configuration, job),
                  .outputFile = response,
                  .timing = nullptr,
                  .preview = false,
                  .useGPU = m_configuration.useGPU});

    // The answer counts only if the files proven before the run are unchanged after it; otherwise
    // another binary or model may have produced it.
    if (!identity.isCurrent())
        fail(LocalWhisperStepTransportCase::output);
    throwIfCancelled();

    const LocalWhisperStepResponse answer =
        LocalWhisperStepResponse::decode(LocalRecognitionFile::read(QUrl::fromLocalFile(response), kMaximumResponseBytes));
    // validate() is given the answer's own sample count, so this comparison is what ties that
    // count to the job's PCM.
    if (!samplesFit(job, answer.inputSamples16k))
        fail(LocalWhisperStepTransportCase::audio);
    answer.validate(request, answer.inputSamples16k);
    return answer;
}

// The flag and baseline change under the lock, but the runner and the tracker are told after its
// release, so they do not hold up a step waiting in throwIfCancelled().
void LocalWhisperStepTransport::cancel()
{
    {
        const std::lock_guard lock(m_stateLock);
        m_cancelled = true;
        m_baseline.reset();
    }
    m_runner.cancel();
    m_reuse.invalidate();
}

std::optional<LocalRecognitionIdentity> LocalWhisperStepTransport::baseline() const
{
    const std::lock_guard lock(m_stateLock);
    return m_baseline;
}

void LocalWhisperStepTransport::expireIdentity()
{
    {
        const std::lock_guard lock(m_stateLock);
        m_baseline.reset();
    }
    m_reuse.invalidate();
}

std::chrono::duration<double> LocalWhisperStepTransport::timeLimit(const LocalWhisperConfiguration &configuration,
                                                                  const Job &job)
{
    // With 30 s configured, a preview gets 15 s and another step 30 s; with 120 s configured, they
    // get 15 s and 60 s.
    return std::chrono::duration<double>(std::min(configuration.timeout, job.preview ? kPreviewSeconds : kStepSeconds));
}

void LocalWhisperStepTransport::throwIfCancelled() const
{
    const std::lock_guard lock(m_stateLock);
    if (m_cancelled)
        throw CancellationError();
}

LocalRecognitionIdentity LocalWhisperStepTransport::provenIdentity()
{
    const std::optional<LocalRecognitionIdentity> identity = m_reuse.identity([this] { throwIfCancelled(); });
    // The executable first, the model second.
    if (!identity || identity->files.size() < 2 || digestText(identity->files[0].sha256) != m_advertisedHelperHash)
        fail(LocalWhisperStepTransportCase::executable);

    bool proven = false;
    {
        const std::lock_guard lock(m_stateLock);
        proven = m_baseline.has_value();
    }
    // The executable is read in full only while no baseline is held; later steps rely on the hash
    // comparison above.
    if (!proven) {
        const QByteArray executable = LocalRecognitionFile::read(m_configuration.executableURL, kMaximumExecutableBytes);
        if (!host_executable::isHeader(executable))
            fail(LocalWhisperStepTransportCase::executable);
    }

    // Testing the flag and storing the baseline under one lock keeps a cancel() that arrived
    // during the proof from having its cleared baseline filled in again.
    const std::lock_guard lock(m_stateLock);
    if (m_cancelled)
        throw CancellationError();
    m_baseline = identity;
    return *identity;
}

QStringList LocalWhisperStepTransport::arguments(const Job &job, const QString &folder) const
{
    // The input, request and transcript paths must match those recognize() uses; its response path
    // is this transcript prefix plus the output suffix.
    QStringList arguments = LocalWhisperSession::arguments(m_configuration, folder + QStringLiteral("/input.wav"),
                                                           folder + QStringLiteral("/transcript"), m_language);
    arguments.removeAll(QStringLiteral("--output-txt"));
    arguments.removeAll(QStringLiteral("--no-timestamps"));
    arguments << QLatin1String(local_step::kStepArgument) << QLatin1String(local_step::kRequestArgument)
              << folder + QStringLiteral("/request.json");
    // Only the first preview of a capture, with nothing before it, goes without timestamps.
    if (job.preview && job.offsetBytes == 0 && !job.context)
        arguments << QStringLiteral("--no-timestamps");
    return arguments;
}
