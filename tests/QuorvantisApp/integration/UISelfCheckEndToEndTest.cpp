// SPDX-License-Identifier: GPL-3.0-or-later
// The real executable's UI self-check: the full gallery without a display, the toolbar gallery on
// the test desktop, the images each writes and the line and status each ends with.
#include <tests/support/ApplicationProcess.h>
#include <tests/support/DesktopApplicationEnvironment.h>
#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace UISelfCheckEndToEndTest {

// Tests compare the whole standard output with these lines, line break included, so an extra or
// missing line fails them. %1 is the number of states, filled in by arg().
const QString kGalleryPass = u"UI_GALLERY_PASS: %1 states at explicit native logical geometry; compact 540x46\n"_s;
const QString kAppearancePass = u"NATIVE_APPEARANCE_PASS: main toolbar, compact panel, explicit themes and System inheritance\n"_s;
const QString kToolbarPass = u"TOOLBAR_GALLERY_PASS: %1 native window states\n"_s;

// One self-check run to its end, in `workingFolder`: without a display (the offscreen platform it
// chooses itself), or on the test desktop's X server.
struct SelfCheckRun {
    enum class Display { none, desktop };

    // `runtimeFolder`: that of an application to run beside.
    SelfCheckRun(const QStringList &flags, const QString &workingFolder, Display display = Display::none,
                 const QString &runtimeFolder = {})
    {
        QProcessEnvironment environment = desktopApplicationEnvironment();
        if (display == Display::none) {
            environment.remove(u"DISPLAY"_s);
            // A platform left in the environment would decide for the application; with both
            // variables gone it has to pick one that needs no display.
            environment.remove(u"QT_QPA_PLATFORM"_s);
        }
        // Each run gets data, configuration and cache folders of its own, so neither the user's
        // settings nor an earlier run can change what is drawn.
        environment.insert(u"XDG_DATA_HOME"_s, folders.filePath(u"data"_s));
        environment.insert(u"XDG_CONFIG_HOME"_s, folders.filePath(u"config"_s));
        environment.insert(u"XDG_CACHE_HOME"_s, folders.filePath(u"cache"_s));
        // Left empty, the runtime folder stays the one desktopApplicationEnvironment() gives.
        if (!runtimeFolder.isEmpty())
            environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder);
        QProcess process;
        process.setProcessEnvironment(environment);
        // Relative output folders are resolved against this one: "a" becomes `workingFolder`/a,
        // and a run that names no folder writes to build/ui-checks below it.
        process.setWorkingDirectory(workingFolder);
        process.start(QStringLiteral(QUORVANTIS_APP), QStringList { u"--check-ui"_s } + flags);
        if (!process.waitForFinished(90000)) {
            process.kill();
            // After the kill the process is waited for again, so that it has ended before its
            // status and output are read. The failure is recorded without returning, since
            // googletest's fatal assertions cannot be used in a constructor.
            process.waitForFinished();
            ADD_FAILURE() << "the self-check did not end";
        }
        // A crashed or killed process has no meaningful exit code; -1 keeps it apart from the 0
        // and 1 the tests expect.
        exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        standardOutput = QString::fromUtf8(process.readAllStandardOutput());
        standardError = QString::fromUtf8(process.readAllStandardError());
    }

    // The failure line, without Qt's own warnings around it.
    QString failureLine() const
    {
        const QStringList lines = standardError.split(u'\n').filter(QRegularExpression(u"^UI_GALLERY_FAIL: "_s));
        // Anything but exactly one failure line gives an empty string, so the endsWith() checks in
        // the tests also fail when the line is missing or printed twice.
        return lines.size() == 1 ? lines.first() : QString();
    }

    // Lives as long as the run object, so the folders outlast the process started in the
    // constructor.
    TemporaryHome folders;
    int exitCode = -1;
    QString standardOutput;
    QString standardError;
};

// The PNG images in `folder`, by name, with their pixel sizes.
QMap<QString, QSize> imagesIn(const QString &folder)
{
    // QMap sorts by key, so keys() returns the names in the order of their number prefixes and can
    // be compared with a literal list.
    QMap<QString, QSize> images;
    // QDir::Files leaves out folders, which matters where a test blocks an image by creating a
    // folder of its name. A file that cannot be decoded is still listed, with the size 0x0 of a
    // null image, and a missing folder gives an empty map.
    for (const QString &name : QDir(folder).entryList({ u"*.png"_s }, QDir::Files, QDir::Name))
        images.insert(name, QImage(QDir(folder).filePath(name)).size());
    return images;
}

// A file that cannot be opened reads as empty, so comparing with non-empty contents also checks
// that the file is there.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    // Needs a void function, and on failure leaves only this helper, not the test that called it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

const QSize kMain(1000, 640);
const QSize kCompact(540, 46);

TEST(UISelfCheck, AloneItRendersTheEightStatesIntoBuildUiChecksAndKeepsOtherFiles)
{
    TemporaryHome working;
    const QString folder = working.filePath(u"build/ui-checks"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    // Five bytes of text are no image: if the run left this file in place, its size would read as
    // 0x0 instead of 1000x640 and the comparison of the map below would fail.
    writeFile(folder + u"/01-ready.png"_s, "stale");
    writeFile(folder + u"/notes.txt"_s, "mine");

    // "--output-dir" without its value is no folder.
    const SelfCheckRun run({ u"--output-dir"_s }, working.path());
    EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
    EXPECT_EQ(run.standardOutput, kGalleryPass.arg(8));
    // Comparing the whole map checks names, sizes and number at once: a ninth image or a leftover
    // one would fail it as well.
    EXPECT_EQ(imagesIn(folder), (QMap<QString, QSize> { { u"01-ready.png"_s, kMain },
                                                        { u"02-recording.png"_s, kMain },
                                                        { u"03-compact.png"_s, kCompact },
                                                        { u"04-library.png"_s, kMain },
                                                        { u"05-transcript.png"_s, kMain },
                                                        { u"06-history.png"_s, kMain },
                                                        { u"07-settings.png"_s, kMain },
                                                        { u"08-profile.png"_s, kMain } }));
    EXPECT_EQ(contentsOf(folder + u"/notes.txt"_s), "mine");
}

TEST(UISelfCheck, TheFlagsChooseTheStatesTheirSizesAndTheFolder)
{
    TemporaryHome working;
    {
        SCOPED_TRACE("extended, into the first of two output folders");
        // The option is given twice with different folders: the first must win, and the second
        // must not even be created.
        const SelfCheckRun run({ u"--extended"_s, u"--output-dir"_s, u"a"_s, u"--output-dir"_s, u"b"_s }, working.path());
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardOutput, kGalleryPass.arg(10));
        const QStringList images = imagesIn(working.filePath(u"a"_s)).keys();
        EXPECT_EQ(images.size(), 10);
        EXPECT_TRUE(images.contains(u"09-local-setup.png"_s) && images.contains(u"10-help.png"_s)) << images.join(u' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(working.filePath(u"b"_s)));
    }
    {
        SCOPED_TRACE("small: the main content smaller, the compact bar not");
        // An absolute output folder here, where the other cases pass relative ones; both forms
        // must work.
        const SelfCheckRun run({ u"--small"_s, u"--reduce-transparency"_s, u"--output-dir"_s, working.filePath(u"small"_s) },
                               working.path());
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        const QMap<QString, QSize> images = imagesIn(working.filePath(u"small"_s));
        EXPECT_EQ(images.size(), 8);
        // Only the compact image keeps its 540x46; the other seven must be 800x520 instead of
        // 1000x640.
        for (auto image = images.begin(); image != images.end(); ++image)
            EXPECT_EQ(image.value(), image.key() == u"03-compact.png"_s ? kCompact : QSize(800, 520)) << image.key().toStdString();
    }
    {
        SCOPED_TRACE("a collapsed sidebar: no compact or profile, the pass line as ever");
        const SelfCheckRun run({ u"--collapsed-sidebar"_s, u"--output-dir"_s, u"collapsed"_s }, working.path());
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardOutput, kGalleryPass.arg(6));
        // The numbers count the states rendered, not fixed slots: without compact and profile the
        // eight become six, and the library moves from 04 to 03.
        EXPECT_EQ(imagesIn(working.filePath(u"collapsed"_s)).keys(),
                  (QStringList { u"01-ready.png"_s, u"02-recording.png"_s, u"03-library.png"_s, u"04-transcript.png"_s,
                                 u"05-history.png"_s, u"06-settings.png"_s }));
    }
    {
        SCOPED_TRACE("notices whatever else is asked");
        // The collapsed sidebar would drop states from the ordinary gallery; together with the
        // notices it must leave all ten in place.
        const SelfCheckRun run({ u"--notices"_s, u"--collapsed-sidebar"_s, u"--output-dir"_s, u"notices"_s }, working.path());
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardOutput, kGalleryPass.arg(10));
        const QStringList images = imagesIn(working.filePath(u"notices"_s)).keys();
        EXPECT_EQ(images.size(), 10);
        // With the count known to be ten, the first and last names are enough to show that the
        // numbering runs from 01 to 10.
        EXPECT_EQ(images.value(0), u"01-notice-billing.png"_s);
        EXPECT_EQ(images.value(9), u"10-notice-onboarding.png"_s);
    }
}

TEST(UISelfCheck, AFileSystemFailureEndsTheRunWithItsReasonAndStatusOne)
{
    TemporaryHome working;
    // A plain file where the output path needs a folder: creating plain/images then fails with
    // "Not a directory".
    writeFile(working.filePath(u"plain"_s), "a file");
    {
        SCOPED_TRACE("an output folder that cannot be created");
        const SelfCheckRun run({ u"--output-dir"_s, u"plain/images"_s }, working.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.failureLine().endsWith(u": Not a directory."_s)) << run.standardError.toStdString();
        // No pass line may appear when the run fails, not even one with a smaller count.
        EXPECT_EQ(run.standardOutput, QString());
    }
    {
        SCOPED_TRACE("an image that cannot be written: the earlier ones stay");
        // A folder with the name of the third image makes writing that image fail whatever the
        // user's permissions are, while the two before it can be written.
        ASSERT_TRUE(QDir().mkpath(working.filePath(u"out/03-compact.png"_s)));
        const SelfCheckRun run({ u"--output-dir"_s, u"out"_s }, working.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.failureLine().endsWith(u"03-compact.png: Is a directory."_s)) << run.standardError.toStdString();
        EXPECT_TRUE(run.standardError.endsWith(u"\n"_s));
        // The blocking folder is not listed, as imagesIn() takes files only. The list also shows
        // that the run stopped there: nothing from 04 on was written.
        EXPECT_EQ(imagesIn(working.filePath(u"out"_s)).keys(), (QStringList { u"01-ready.png"_s, u"02-recording.png"_s }));
    }
}

// The states whose geometry record must also hold the title's position and width; expectRecords()
// looks each state up here.
const QStringList kTranscriptStates { u"recording-transcript"_s, u"transcript"_s, u"recording-long"_s,
                                      u"recording-paused"_s, u"transcript-long"_s };

// The records' keys: the title's only on transcript pages, where the sidebar shows.
void expectRecords(const QJsonArray &records, const QStringList &states)
{
    // Checked before the loop, as a missing record would otherwise read as an empty object and
    // fail once for each check. On failure only this helper returns.
    ASSERT_EQ(records.size(), states.size());
    for (qsizetype index = 0; index < states.size(); ++index) {
        const QJsonObject record = records.at(index).toObject();
        SCOPED_TRACE(states.at(index).toStdString());
        // Records are matched by position, so they must come in the order of `states`, not merely
        // contain them.
        EXPECT_EQ(record.value(u"state"_s).toString(), states.at(index));
        if (kTranscriptStates.contains(states.at(index))) {
            // QJsonObject::keys() returns the keys sorted, so the expected lists are alphabetical.
            // Comparing whole lists also rejects an extra key, such as a title on a page that
            // should have none.
            EXPECT_EQ(record.keys(), (QStringList { u"actionsWidth"_s, u"actionsX"_s, u"state"_s, u"titleWidth"_s, u"titleX"_s }));
            EXPECT_GE(record.value(u"titleX"_s).toDouble(), 220.5);
        } else {
            EXPECT_EQ(record.keys(), (QStringList { u"actionsWidth"_s, u"actionsX"_s, u"state"_s }));
        }
    }
}

TEST(UISelfCheck, TheToolbarGalleryChecksTheRealWindowBesideARunningApplication)
{
    // Declared first so that it runs through all the self-checks below, and its window is awaited
    // so that it is fully up before the first one starts.
    ApplicationProcess application(QStringLiteral(QUORVANTIS_APP), {});
    ASSERT_TRUE(application.waitForWindow(u"Quorvantis"_s).has_value()) << application.standardError().constData();
    TemporaryHome working;
    // In the order in which the gallery must record them: sixteen names, the number also expected
    // in the pass line and among the images.
    const QStringList states { u"ready"_s, u"recording"_s, u"recording-library"_s, u"recording-history"_s,
                               u"recording-transcript"_s, u"recording-settings"_s, u"transcript"_s, u"history"_s,
                               u"settings"_s, u"settings-appearance"_s, u"settings-transcription"_s, u"recording-long"_s,
                               u"recording-paused"_s, u"finalizing"_s, u"transcript-long"_s, u"profile"_s };
    {
        // Given the runtime folder of the running application, the self-check has to work next to
        // it rather than in a folder of its own.
        const SelfCheckRun run({ u"--toolbar-gallery"_s, u"--output-dir"_s, u"toolbar"_s }, working.path(),
                               SelfCheckRun::Display::desktop, application.runtimeDirectory());
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        // The appearance check reports first and the gallery after it; both lines must be there,
        // with nothing between them.
        EXPECT_EQ(run.standardOutput, kAppearancePass + kToolbarPass.arg(16));
        const QMap<QString, QSize> images = imagesIn(working.filePath(u"toolbar"_s));
        EXPECT_EQ(images.size(), 16);
        for (auto image = images.begin(); image != images.end(); ++image) {
            // These images show the real window, so only the width is fixed at 1000; the height
            // must exceed the content's 640 by a toolbar whose own height is left open.
            EXPECT_EQ(image.value().width(), 1000) << image.key().toStdString();
            EXPECT_GT(image.value().height(), 640) << image.key().toStdString() << ": the toolbar above the content";
        }
        expectRecords(QJsonDocument::fromJson(contentsOf(working.filePath(u"toolbar/geometry.json"_s))).array(), states);
    }
    {
        SCOPED_TRACE("notices");
        // No runtime folder is passed here or in the next run; only the first one shares that of
        // the running application.
        const SelfCheckRun run({ u"--toolbar-gallery"_s, u"--notices"_s, u"--output-dir"_s, u"notices"_s }, working.path(),
                               SelfCheckRun::Display::desktop);
        EXPECT_EQ(run.exitCode, 0) << run.standardError.toStdString();
        EXPECT_EQ(run.standardOutput, kAppearancePass + kToolbarPass.arg(10));
        EXPECT_EQ(imagesIn(working.filePath(u"notices"_s)).size(), 10);
        // Only the number of records is compared: one for each of the ten notices.
        EXPECT_EQ(QJsonDocument::fromJson(contentsOf(working.filePath(u"notices/geometry.json"_s))).array().size(), 10);
    }
    {
        SCOPED_TRACE("a failed run leaves the geometry of the last one");
        // A folder in place of the very first image stops the gallery before any state is written.
        ASSERT_TRUE(QDir().mkpath(working.filePath(u"failing/01-ready.png"_s)));
        // Stands for the geometry of an earlier run; it must still read "[]" afterwards, so a
        // failing run may neither empty nor replace it.
        writeFile(working.filePath(u"failing/geometry.json"_s), "[]");
        const SelfCheckRun run({ u"--toolbar-gallery"_s, u"--output-dir"_s, u"failing"_s }, working.path(),
                               SelfCheckRun::Display::desktop);
        EXPECT_EQ(run.exitCode, 1);
        // The appearance check has already passed and printed its line when the gallery fails, so
        // that line stands alone, without the toolbar's.
        EXPECT_EQ(run.standardOutput, kAppearancePass);
        EXPECT_TRUE(run.failureLine().endsWith(u"01-ready.png: Is a directory."_s)) << run.standardError.toStdString();
        EXPECT_EQ(contentsOf(working.filePath(u"failing/geometry.json"_s)), "[]");
    }
    // Asked last, so that it covers all three self-checks, the failing one included.
    EXPECT_TRUE(application.terminate()) << "the running application is left alone";
}

}
