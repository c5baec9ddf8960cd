// SPDX-License-Identifier: GPL-3.0-or-later
#include "LocalWhisperConfiguration.h"

#include <QuorvantisFoundation/FileDescriptor.h>
#include <QuorvantisFoundation/FilePaths.h>
#include <QuorvantisFoundation/WhiteSpace.h>
#include <QuorvantisLocalIntegration/errors/LocalTranscriptionError.h>
#include <QuorvantisLocalIntegration/provider/LocalRecognizerLanguage.h>
#include <QuorvantisPlatform/BundleInfo.h>

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using LocalWhisperConfigurationCase = LocalTranscriptionError::Case;

// Vocabulary sizes as the header gives them right after the magic; languageSupport() tells the
// kinds of model apart by them and refuses other sizes.
constexpr quint32 kEnglishOnlyVocabulary = 51864;
constexpr quint32 kMultilingualVocabulary = 51865;
constexpr quint32 kMultilingualV3Vocabulary = 51866;

// The local path of an absolute file URL; nothing for any other URL.
std::optional<QString> absolutePath(const QUrl &url)
{
    if (!url.isLocalFile())
        return std::nullopt;
    // A file URL may still hold a relative path, as "file:name" does, whose meaning would depend
    // on the process's current folder.
    const QString path = url.toLocalFile();
    if (!path.startsWith(QLatin1Char('/')))
        return std::nullopt;
    return path;
}

// stat(2) with links followed; nothing when it fails.
std::optional<struct stat> statusOf(const QString &path)
{
    struct stat status {};
    // languageSupport() reads errno after a failure here, so a call that may change errno must not
    // be added in between.
    if (stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

// Returns the path as given, with links unresolved; validated() resolves them afterwards.
QString requireExecutable(const QUrl &url)
{
    const std::optional<QString> path = absolutePath(url);
    if (!path)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::executable);
    const std::optional<struct stat> status = statusOf(*path);
    // The test for a regular file is needed beside X_OK, because a folder that may be searched
    // passes access() as well.
    if (!status || !S_ISREG(status->st_mode) || access(QFile::encodeName(*path).constData(), X_OK) != 0)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::executable);
    return *path;
}

// `model`, told as a file that could not be read when its storage failed with `error`.
LocalTranscriptionError modelFailure(int error)
{
    return error == EIO ? LocalTranscriptionError::modelUnreadable()
                        : LocalTranscriptionError(LocalWhisperConfigurationCase::model);
}

// The first eight bytes of the file; `model` unless exactly eight arrive.
QByteArray readHeader(const QString &path)
{
    // O_CLOEXEC keeps the descriptor out of a child that another thread may start in the meantime.
    const FileDescriptor file(open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    if (!file.isValid())
        throw modelFailure(errno);
    char header[8];
    qsizetype filled = 0;
    // read() may deliver fewer bytes than asked for: after 3 bytes the next round asks for 5, to
    // be stored from offset 3.
    while (filled < qsizetype(sizeof header)) {
        const ssize_t got = read(file.get(), header + filled, sizeof header - filled);
        // A signal interrupted the call before a byte arrived, so it is simply repeated.
        if (got < 0 && errno == EINTR)
            continue;
        // At the end of the file read() returns 0 and leaves errno alone, so 0 is passed on; a
        // stale EIO would otherwise turn a short file into an unreadable one.
        if (got <= 0)
            throw modelFailure(got < 0 ? errno : 0);
        filled += got;
    }
    return QByteArray(header, sizeof header);
}

// The included recognizer's variant, read only when `executable` (links resolved) is the
// recognizer shipped in the application's data folder.
std::optional<QString> includedVariant(const QString &executable, const BundleInfo &bundle)
{
    const std::optional<QString> resources = bundle.resourcesDirectory();
    if (!resources || !resources->startsWith(QLatin1Char('/')))
        return std::nullopt;
    // `executable` arrives with its links resolved, so this path needs the same treatment or the
    // two could differ for one and the same file.
    const QString included = canonicalPath(QDir::cleanPath(*resources + QStringLiteral("/Helpers/whisper-cli")));
    // Another recognizer gets no variant, so LocalSpeechDetection::model() goes by its
    // runtime.json alone.
    if (included != executable)
        return std::nullopt;
    return bundle.informationString(QString::fromLatin1(BundleInfo::kLocalRuntimeVariantKey));
}

} // namespace

// The order of the checks decides which error is reported when several values are wrong:
// executable, then model, then the run's settings, then the speech gate.
LocalWhisperConfiguration LocalWhisperConfiguration::validated(const Parameters &parameters, const Runtime &runtime)
{
    const QString executable = requireExecutable(parameters.executableURL);
    const LocalModelLanguageSupport languages = languageSupport(parameters.modelURL);
    const std::optional<QString> workingDirectory = absolutePath(parameters.workingDirectory);
    // Zero, negative, infinite and NaN time-outs fail; exactly kMaximumTimeoutSeconds passes.
    const bool timeoutValid = std::isfinite(parameters.timeout) && parameters.timeout > 0
        && parameters.timeout <= kMaximumTimeoutSeconds;
    // The working folder only has to be an absolute path here; whether it exists is not tested.
    if (!workingDirectory || parameters.threads < 1 || parameters.threads > kMaximumThreads || !timeoutValid)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::audio);

    // Links are resolved before the manifests are sought: a link "/usr/bin/w" to
    // "/opt/w/whisper-cli" leads to the manifests in "/opt/w".
    const QUrl resolvedExecutable = QUrl::fromLocalFile(canonicalPath(executable));
    const std::optional<QString> variant =
        runtime.bundle ? includedVariant(resolvedExecutable.toLocalFile(), *runtime.bundle) : std::nullopt;
    // Throws when a claimed gate fails its checks; an empty result is valid and means a recognizer
    // without a gate.
    const std::optional<QUrl> speechDetection =
        LocalSpeechDetection::model(resolvedExecutable, variant, runtime.expectedSpeechDetection);
    // The executable and the model are stored with links resolved, the working folder only tidied
    // as text: "/a/b/../c" becomes "/a/c".
    return {
        .executableURL = resolvedExecutable,
        .modelURL = QUrl::fromLocalFile(canonicalPath(parameters.modelURL.toLocalFile())),
        .modelLanguageSupport = languages,
        .speechDetectionModelURL = speechDetection,
        .workingDirectory = QUrl::fromLocalFile(QDir::cleanPath(*workingDirectory)),
        .threads = parameters.threads,
        .useGPU = parameters.useGPU,
        .timeout = parameters.timeout,
        .cleanup = parameters.cleanup,
        .includedRuntimeVariant = variant,
    };
}

// Tests the file's type and size before opening it, then reads just eight bytes. A model cut short
// behind its header can therefore pass; local_model_layout::isCutShort() looks further.
LocalModelLanguageSupport LocalWhisperConfiguration::languageSupport(const QUrl &model)
{
    const std::optional<QString> path = absolutePath(model);
    if (!path)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::model);
    const std::optional<struct stat> status = statusOf(*path);
    if (!status)
        throw modelFailure(errno);
    if (!S_ISREG(status->st_mode) || status->st_size < kMinimumModelBytes || status->st_size > kMaximumModelBytes)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::model);
    const QByteArray header = readHeader(*path);
    // The GGML magic is the number 0x67676d6c, whose bytes in little-endian order read "lmgg".
    if (!header.startsWith("lmgg"))
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::model);
    // The four bytes after the magic, lowest first: 99 CA 00 00 is 0xCA99, or 51865, a
    // multilingual model.
    switch (qFromLittleEndian<quint32>(header.constData() + 4)) {
    case kEnglishOnlyVocabulary:
        return LocalModelLanguageSupport::englishOnly;
    case kMultilingualVocabulary:
    case kMultilingualV3Vocabulary:
        return LocalModelLanguageSupport::multilingual;
    default:
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::model);
    }
}

void LocalWhisperConfiguration::validateLanguage(const QString &language) const
{
    // Comes before the return for multilingual models, as they too can be given an unknown
    // language. The error carries the trimmed text as entered, not the subtag taken from it.
    if (!local_recognizer_language::isKnown(language))
        throw LocalTranscriptionError::unknownLanguage(trimmedOfUnicodeWhiteSpace(language));
    if (modelLanguageSupport == LocalModelLanguageSupport::multilingual)
        return;
    const QString choice = trimmedOfUnicodeWhiteSpace(language).toLower();
    // Empty counts as English here because it is passed on as "auto". The prefixes include the
    // separator, so "en-GB" passes by its region tag, while "de", though known, is refused.
    const bool english = choice.isEmpty() || choice == QLatin1String("auto") || choice == QLatin1String("en")
        || choice == QLatin1String("english") || choice.startsWith(QLatin1String("en-"))
        || choice.startsWith(QLatin1String("en_"));
    if (!english)
        throw LocalTranscriptionError(LocalWhisperConfigurationCase::englishOnlyModel);
}
