// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/reuse/LocalCompletedRecognition.h>
#include <QuorvantisLocalIntegration/reuse/LocalRecognitionReuse.h>

#include <tests/QuorvantisLocalIntegration/LocalSessionFixture.h>
#include <tests/QuorvantisLocalIntegration/runtime/RuntimeFiles.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QtEndian>

#include <gtest/gtest.h>

#include <elf.h>

namespace {

using namespace runtime_files;

struct Stopped : std::exception {};

void put16(QByteArray &bytes, int offset, quint16 value) { qToLittleEndian(value, bytes.data() + offset); }
void put32(QByteArray &bytes, int offset, quint32 value) { qToLittleEndian(value, bytes.data() + offset); }

// A final WAV of the capture's layout around `pcm`.
QByteArray wav(const QByteArray &pcm)
{
    // The dots are placeholders for binary fields: the format fields fill offsets 16 to 35, "data"
    // sits at 36, and the samples begin at 44.
    QByteArray bytes("RIFF....WAVEfmt ....................data....");
    // The RIFF size leaves out its own eight leading bytes, so 96,000 bytes of audio give 96,036
    // in a file of 96,044.
    put32(bytes, 4, quint32(36 + pcm.size()));
    put32(bytes, 16, 16);
    put16(bytes, 20, 1);
    put16(bytes, 22, 1);
    put32(bytes, 24, 24000);
    // Bytes per second follow from the rate: 24,000 mono samples of 2 bytes make 48,000. The
    // lengths in the tests build on this, so 96,000 bytes are two seconds.
    put32(bytes, 28, 48000);
    put16(bytes, 32, 2);
    put16(bytes, 34, 16);
    put32(bytes, 40, quint32(pcm.size()));
    return bytes + pcm;
}

// The bytes depend only on their position, so a shorter result is a prefix of a longer one, and a
// record of the first bytes can be compared with a longer file. Zero gives an empty array.
QByteArray speechBytes(qint64 bytes)
{
    QByteArray pcm(bytes, '\0');
    // As 7 and 256 share no factor, the pattern runs through all 256 byte values before it
    // repeats. Neighbouring bytes differ, which silence would not offer.
    for (qint64 i = 0; i < bytes; ++i)
        pcm[i] = char(i * 7 % 256);
    return pcm;
}

class LocalRecognitionReuseTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The bundle has to name its resources folder before the recognizer is installed there and
        // before a configuration is validated against it.
        bundle->resources = home.filePath(QStringLiteral("share"));
        bundle->variant = QStringLiteral("encoder-reuse-native-step-v1");
        executable = included_runtime::install(*bundle->resources);
        local_session::writeModel(home.filePath(QStringLiteral("model.bin")), local_session::kMultilingual);
        configuration = configured(executable);
    }

    // Validates afresh on each call, so a test that changes the installed file or the bundle must
    // call it again to get a configuration made after the change. The bundle is shared with the
    // fixture, not copied.
    LocalWhisperConfiguration configured(const QString &recognizer) const
    {
        return LocalWhisperConfiguration::validated(
            {.executableURL = QUrl::fromLocalFile(recognizer),
             .modelURL = QUrl::fromLocalFile(home.filePath(QStringLiteral("model.bin"))),
             .workingDirectory = QUrl::fromLocalFile(home.filePath(QStringLiteral("local-runtime")))},
            {.bundle = bundle});
    }

    // A record of the capture's first `bytes` of speechBytes, recognized as "hello" under the
    // tracker's identity, with the final WAV of exactly that audio written.
    LocalCompletedRecognition recognized(LocalRecognitionReuse &tracker, qint64 bytes = 96000)
    {
        // The identity is taken before the record is made, because make() binds the text to it.
        // The empty check never cancels.
        const std::optional<LocalRecognitionIdentity> identity = tracker.identity([] {});
        EXPECT_TRUE(identity);
        write(finalWav(), wav(speechBytes(bytes)));
        std::optional<LocalCompletedRecognition> record =
            LocalCompletedRecognition::make({.start = 0, .audio = speechBytes(bytes), .generation = 1}, QStringLiteral(" hello\n"), *identity);
        EXPECT_TRUE(record);
        return *record;
    }

    // One fixed path, so a test can overwrite the recording that recognized() wrote and then ask
    // the same record again.
    QString finalWav() const { return home.filePath(QStringLiteral("capture.wav")); }

    // Whether the record matches the final WAV, and how often the check ran (once before the
    // runtime files are re-hashed, then once per chunk hashed).
    std::pair<bool, int> matchesCounting(const LocalCompletedRecognition &record, const LocalWhisperConfiguration &settings,
                                         const QString &language = QStringLiteral("en")) const
    {
        // Starts at zero for each call, so the count belongs to one comparison alone.
        int checks = 0;
        const bool matched = record.matches(QUrl::fromLocalFile(finalWav()), settings, language, [&] { ++checks; });
        return {matched, checks};
    }

    TemporaryHome home;
    std::shared_ptr<included_runtime::FixedBundle> bundle = std::make_shared<included_runtime::FixedBundle>();
    QString executable;
    LocalWhisperConfiguration configuration;
};

// Starts from a setup that is accepted and then breaks one condition at a time: the contents of
// the recognizer, its place and the bundle's variant.
TEST_F(LocalRecognitionReuseTest, TracksOnlyTheShippedRecognizerBuiltForThisMachine)
{
    EXPECT_TRUE(LocalRecognitionReuse::includedRuntime(configuration, QStringLiteral("en")));

    const QByteArray standIn = included_runtime::standInBytes();
    QByteArray bits32 = standIn;
    bits32[EI_CLASS] = ELFCLASS32;
    QByteArray bigEndian = standIn;
    bigEndian[EI_DATA] = ELFDATA2MSB;
    QByteArray otherMachine = standIn;
    // In an ELF header the machine field follows the 16 identification bytes and the two-byte file
    // type, so it lies at offset 18.
    put16(otherMachine, EI_NIDENT + 2, EM_RISCV);
    struct Case {
        const char *name;
        QByteArray contents;
    };
    const Case cases[] = {
        {"a 32-bit ELF", bits32},
        {"a big-endian ELF", bigEndian},
        {"another machine's ELF", otherMachine},
        {"a script", "#!/bin/sh\nexit 0\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Overwrites the recognizer at the same path, so only the contents can be the reason for
        // the refusal.
        included_runtime::install(*bundle->resources, c.contents);
        EXPECT_FALSE(LocalRecognitionReuse::includedRuntime(configured(executable), QStringLiteral("en")));
    }

    // Puts the accepted bytes back first; otherwise the last script would still be installed, and
    // the two refusals below could come from it.
    included_runtime::install(*bundle->resources);
    const QString chosen = included_runtime::install(home.filePath(QStringLiteral("elsewhere")));
    EXPECT_FALSE(LocalRecognitionReuse::includedRuntime(configured(chosen), QStringLiteral("en")))
        << "a recognizer the user chose";
    // The path and contents are right again here, which leaves the absent variant as the only
    // difference from the accepted setup.
    bundle->variant.reset();
    EXPECT_FALSE(LocalRecognitionReuse::includedRuntime(configured(executable), QStringLiteral("en")))
        << "a build that names no variant";
}

// Covers both sides of each limit of make(). At 48,000 bytes a second, 960,000 bytes are exactly
// twenty seconds and pass, while one more sample, 960,002, does not. An odd length such as 95,999
// would cut a 16-bit sample in half.
TEST_F(LocalRecognitionReuseTest, RecordsOnlyARecognitionFromTheFirstByteWithText)
{
    LocalRecognitionReuse tracker(configuration, QStringLiteral("en"));
    const std::optional<LocalRecognitionIdentity> identity = tracker.identity([] {});
    ASSERT_TRUE(identity);
    struct Case {
        const char *name;
        qint64 start;
        qint64 bytes;
        QString text;
        bool recorded;
    };
    // The limit counts bytes, and the letter a takes one, so this text lies exactly on the limit
    // and one more letter goes past it.
    const QString longest(LocalPreviewWindow::kMaximumTextBytes, QLatin1Char('a'));
    // The window that starts at 864,000 skips the first eighteen seconds, so its text cannot speak
    // for the whole recording. The white space row includes U+3000, the ideographic space, so
    // testing for ASCII blanks alone would not be enough.
    const Case cases[] = {
        {"twenty seconds from the first byte", 0, 960000, QStringLiteral("hi"), true},
        {"two bytes", 0, 2, QStringLiteral("hi"), true},
        {"the longest text", 0, 2, longest, true},
        {"a window that slid away", 864000, 96000, QStringLiteral("hi"), false},
        {"no audio", 0, 0, QStringLiteral("hi"), false},
        {"more than twenty seconds", 0, 960002, QStringLiteral("hi"), false},
        {"an odd length", 0, 95999, QStringLiteral("hi"), false},
        {"only white space", 0, 96000, QStringLiteral(" \n\u3000"), false},
        {"a text too long", 0, 2, longest + QLatin1Char('a'), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<LocalCompletedRecognition> record =
            LocalCompletedRecognition::make({.start = c.start, .audio = speechBytes(c.bytes), .generation = 1}, c.text, *identity);
        // Has to end the test on a wrong answer, since the comparisons below read the record.
        ASSERT_EQ(record.has_value(), c.recorded);
        if (record) {
            EXPECT_EQ(record->pcmBytes, c.bytes);
            EXPECT_EQ(record->text, c.text);
        }
    }
}

TEST_F(LocalRecognitionReuseTest, MatchesOnlyTheSameAudioInTheCapturesLayout)
{
    LocalRecognitionReuse tracker(configuration, QStringLiteral("en"));
    const LocalCompletedRecognition record = recognized(tracker);
    EXPECT_EQ(record.text, QStringLiteral(" hello\n")) << "kept as the recognizer wrote it";
    const auto [matched, checks] = matchesCounting(record, configuration);
    EXPECT_TRUE(matched);
    // More than one call shows that the runtime files were really hashed again. The exact number
    // depends on their sizes, so it is not pinned.
    EXPECT_GT(checks, 1);

    const QByteArray pcm = speechBytes(96000);
    QByteArray withList = wav(pcm);
    // The length 12 is given because the chunk size contains zero bytes, at which a plain C string
    // would end: four bytes of name, four of size and four of content.
    withList.insert(36, QByteArray("LIST\x04\x00\x00\x00info", 12));
    // Keeps the RIFF size true to the longer file, 96,048 for 96,056 bytes, so the extra chunk is
    // what makes it differ.
    put32(withList, 4, quint32(withList.size() - 8));
    QByteArray at16k = wav(pcm);
    // Rate and bytes per second change together, so the header stays consistent and the refusal
    // concerns the rate, not a contradiction.
    put32(at16k, 24, 16000);
    put32(at16k, 28, 32000);
    QByteArray stereo = wav(pcm);
    put16(stereo, 22, 2);
    put16(stereo, 32, 4);
    QByteArray oddTail = wav(pcm + QByteArray(1, 'x'));
    QByteArray changed = wav(pcm);
    // Offset 5,000 is byte 4,956 of the audio, as the header takes 44. Its value goes from 132 to
    // 133 while the lengths stay the same, so only a comparison of the content can notice it.
    changed[5000] = char(changed[5000] + 1);
    QByteArray lyingLength = wav(pcm);
    // Says two bytes fewer than the 96,000 that follow, while the RIFF size still fits the file.
    put32(lyingLength, 40, 95998);
    struct Case {
        const char *name;
        QByteArray file;
    };
    // The row with more audio begins with exactly the recorded bytes, so matching a prefix is not
    // enough: the recording must end where the record ends.
    const Case cases[] = {
        {"a LIST chunk before the data", withList},
        {"16 kHz", at16k},
        {"stereo", stereo},
        {"an odd trailing byte", oddTail},
        {"one byte of audio changed", changed},
        {"a data length that is not the file's", lyingLength},
        {"more audio", wav(pcm + pcm.left(2))},
        {"a header alone", wav({})},
        {"less than a header", "RIFF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        write(finalWav(), c.file);
        const auto [same, hashed] = matchesCounting(record, configuration);
        EXPECT_FALSE(same);
        EXPECT_EQ(hashed, 0) << "no runtime file is hashed for a mismatch of the audio";
    }

    // Restores the matching recording, so the refusal below can only come from the symbolic link
    // that leads to it.
    write(finalWav(), wav(pcm));
    ASSERT_EQ(::symlink(QFile::encodeName(finalWav()).constData(), QFile::encodeName(home.filePath(QStringLiteral("link.wav"))).constData()), 0);
    EXPECT_FALSE(record.matches(QUrl::fromLocalFile(home.filePath(QStringLiteral("link.wav"))), configuration,
                                QStringLiteral("en"), [] {}));
}

// The recording stays the one the record was made from, so each refusal comes from the settings.
// No check call is expected, which means they are compared before the runtime files are hashed.
TEST_F(LocalRecognitionReuseTest, MatchesOnlyTheSameSettings)
{
    LocalRecognitionReuse tracker(configuration, QStringLiteral("en"));
    const LocalCompletedRecognition record = recognized(tracker);
    struct Case {
        const char *name;
        QString language;
        std::function<void(LocalWhisperConfiguration &)> change;
    };
    const Case cases[] = {
        {"another language", QStringLiteral("de"), [](LocalWhisperConfiguration &) {}},
        {"another thread count", QStringLiteral("en"), [](LocalWhisperConfiguration &c) { c.threads += 1; }},
        {"the GPU", QStringLiteral("en"), [](LocalWhisperConfiguration &c) { c.useGPU = true; }},
        {"another time-out", QStringLiteral("en"), [](LocalWhisperConfiguration &c) { c.timeout += 1; }},
        {"a clean-up", QStringLiteral("en"),
         [](LocalWhisperConfiguration &c) {
             c.cleanup = OllamaCleanupConfiguration::validated(QStringLiteral("http://127.0.0.1:11434"),
                                                               QStringLiteral("llama3"), 30);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row changes its own copy, so differences do not pile up from row to row.
        LocalWhisperConfiguration changed = configuration;
        c.change(changed);
        const auto [matched, hashed] = matchesCounting(record, changed, c.language);
        EXPECT_FALSE(matched);
        EXPECT_EQ(hashed, 0);
    }
}

TEST_F(LocalRecognitionReuseTest, AReplacedModelEndsReuse)
{
    LocalRecognitionReuse tracker(configuration, QStringLiteral("en"));
    const LocalCompletedRecognition record = recognized(tracker);
    ASSERT_TRUE(tracker.identity([] {})) << "an unchanged baseline is answered again";

    // The contents stay identical and only the file behind the name is new, so this shows that
    // equal bytes do not keep the baseline valid.
    replaceWithCopy(home.filePath(QStringLiteral("model.bin")));
    EXPECT_FALSE(matchesCounting(record, configuration).first);
    EXPECT_FALSE(tracker.identity([] {}));
    // Writing a model to the path once more must not revive the tracker; a caller needs a new one.
    local_session::writeModel(home.filePath(QStringLiteral("model.bin")), local_session::kMultilingual);
    EXPECT_FALSE(tracker.identity([] {})) << "switched off for good";
}

TEST_F(LocalRecognitionReuseTest, InvalidatedOrCancelledTrackersAnswerNothing)
{
    LocalRecognitionReuse invalidated(configuration, QStringLiteral("en"));
    // Taken before the invalidation, so this copy can show below that its monitor is shared with
    // the tracker.
    const std::optional<LocalRecognitionIdentity> before = invalidated.identity([] {});
    ASSERT_TRUE(before);
    invalidated.invalidate();
    EXPECT_FALSE(invalidated.identity([] {}));
    EXPECT_FALSE(before->monitor->unchanged()) << "copies of the baseline see the change";

    LocalRecognitionReuse cancelled(configuration, QStringLiteral("en"));
    // identity() swallows the exception of the check and answers with nothing, unlike matches(),
    // which lets it through.
    EXPECT_FALSE(cancelled.identity([] { throw Stopped(); }));
    EXPECT_FALSE(cancelled.identity([] {})) << "a cancelled build switches the tracker off";
}

TEST_F(LocalRecognitionReuseTest, CancellationDuringMatchingSurfaces)
{
    LocalRecognitionReuse tracker(configuration, QStringLiteral("en"));
    const LocalCompletedRecognition record = recognized(tracker);
    // The recording and settings match, so the comparison gets as far as the check. Its exception
    // must reach the caller instead of turning into a plain mismatch.
    EXPECT_THROW(record.matches(QUrl::fromLocalFile(finalWav()), configuration, QStringLiteral("en"), [] { throw Stopped(); }),
                 Stopped);
}

} // namespace
