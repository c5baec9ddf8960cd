// SPDX-License-Identifier: GPL-3.0-or-later
// The self-check of the companion packaged with the application, against the companion stand-in
// in the helper folder.
#include "CompanionScript.h"

#include <QuorvantisLib/companion/PackagedCompanionProbe.h>
#include <QuorvantisLib/companion/QuorvantisCLIFailure.h>

#include <tests/support/IncludedRuntime.h>
#include <tests/support/TemporaryHome.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace PackagedCompanionProbeTest {
using namespace QuorvantisCLI;

const auto command = &CompanionScript::command;
const auto step = &CompanionScript::step;

class PackagedCompanionProbeCheck : public testing::Test {
protected:
    TemporaryHome home;
    // The runs see only HOME, so the stand-in reads its script from the home folder.
    CompanionScript script { home.path(), QStringLiteral(".quorvantis-companion-script.json") };
    std::shared_ptr<included_runtime::FixedBundle> bundle = [] {
        auto packaged = std::make_shared<included_runtime::FixedBundle>();
        packaged->helpers = CompanionScript::standInFolder();
        return packaged;
    }();
    // Read while the fixture is constructed, which is before `SetUp` replaces the version, so
    // `TearDown` has the original to restore.
    const QString previousVersion = QCoreApplication::applicationVersion();

    void SetUp() override { QCoreApplication::setApplicationVersion(QStringLiteral("2.4.0")); }
    void TearDown() override { QCoreApplication::setApplicationVersion(previousVersion); }

    // Writes one answer for each of the probe's three runs. A test breaks a single check by
    // passing one value that differs from what the probe expects.
    void writeScript(const QString &version, const QString &projectName, const QString &savedText)
    {
        const auto compact = [](const QJsonObject &object) {
            return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
        };
        const QJsonObject project { { "id", "p1" }, { "name", projectName }, { "path", "x" } };
        const QJsonObject saved { { "id", "r1" }, { "raw_text", savedText } };
        // The line `registering` ahead of the project makes the probe find the JSON among other
        // output. The scripted arguments are only the start of the real ones, so the options that
        // follow them are checked through the reports instead.
        script.write({ command({ "--json", "project", "register" },
                               { step("stdout", QStringLiteral("registering\n") + compact(project)) }),
                       command({ "--json", "save-text" }, { step("stdout", compact(saved)) }) },
                     version);
    }

    // Turns the probe's failure into its message, and a pass into a text that no case expects.
    QString failureOf(const std::shared_ptr<included_runtime::FixedBundle> &packaged)
    {
        try {
            probePackagedCompanion(home.path(), { .bundle = packaged });
        } catch (const Failure &failure) {
            return failure.message();
        }
        return QStringLiteral("no failure");
    }
};

TEST_F(PackagedCompanionProbeCheck, APackagedCompanionOfTheApplicationsVersionPasses)
{
    writeScript(QStringLiteral("2.4.0"), QStringLiteral("Activated Helper Contract"), QStringLiteral("Activated helper contract"));
    const PackagedCompanionProbe probe = probePackagedCompanion(home.path(), { .bundle = bundle });
    EXPECT_EQ(probe, (PackagedCompanionProbe { CompanionScript::standIn(), QStringLiteral("2.4.0") }))
        << "the version's line feed is trimmed";

    const QList<QJsonObject> reports = script.reports();
    ASSERT_EQ(reports.size(), 3);
    // Compared as a whole object below, so a variable that leaks in from this process fails the
    // test just as a missing one does. The database path lies in the temporary home, away from the
    // user's own data.
    const QJsonObject isolated {
        { "HOME", home.path() },
        { "PATH", "/usr/bin:/bin:/usr/sbin:/sbin" },
        { "TAVRO_QUORVANTIS_CLIENT_STORE", "sqlite" },
        { "TAVRO_QUORVANTIS_DB_PATH", home.path() + QStringLiteral("/quorvantis.db") },
    };
    // Stands in the order in which the probe makes its runs, because the loop pairs each report
    // with the entry at the same index.
    const QJsonArray expectedArguments[] = {
        { "--version" },
        { "--json", "project", "register", "--name", "Activated Helper Contract", "--path",
          "quorvantis-app://install/activated-helper-contract", "--description", "Installed app resolver verification" },
        { "--json", "save-text", "Activated helper contract", "--source", "native_install_contract", "--post-processing", "off" },
    };
    for (qsizetype run = 0; run < reports.size(); ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(reports[run][QStringLiteral("arguments")].toArray(), expectedArguments[run]);
        EXPECT_EQ(reports[run][QStringLiteral("environment")].toObject(), isolated);
    }
}

TEST_F(PackagedCompanionProbeCheck, TheFirstFailedCheckEndsTheSelfCheck)
{
    const QString name = QStringLiteral("Activated Helper Contract");
    const QString text = QStringLiteral("Activated helper contract");
    struct Case {
        const char *name;
        QString version;
        QString projectName;
        QString savedText;
        bool packaged;
        QString failure;
        qsizetype runs;
    };
    // `runs` counts the runs made up to and including the failed check: 0 when the helper is not
    // resolved, 1 for the version, 2 for the project, 3 for the saved text. The project name
    // differs only in its capitals, so the comparison must be exact. An `ERROR:` line printed in
    // place of a version is reported as that error, reworded, and not as a version mismatch.
    const Case cases[] = {
        { "not resolved to the helper folder", QStringLiteral("2.4.0"), name, text, false,
          QStringLiteral("Packaged companion resolver did not select the embedded helper"), 0 },
        { "another version", QStringLiteral("2.4.1"), name, text, true,
          QStringLiteral("Packaged companion version does not match the app"), 1 },
        { "no version", QString(), name, text, true, QStringLiteral("Packaged companion version does not match the app"), 1 },
        { "a failure instead of a version", QStringLiteral("ERROR: OpenAI API key not configured"), name, text, true,
          QStringLiteral("OpenAI API key not configured on this computer"), 1 },
        { "another project name", QStringLiteral("2.4.0"), QStringLiteral("activated helper contract"), text, true,
          QStringLiteral("Packaged companion project capability failed"), 2 },
        { "another saved text", QStringLiteral("2.4.0"), name, QStringLiteral("Activated helper"), true,
          QStringLiteral("Packaged companion recording capability failed"), 3 },
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The cases share one home, and reports of earlier cases would otherwise be counted with
        // this one's.
        QFile::remove(script.path() + QStringLiteral(".runs.jsonl"));
        writeScript(testCase.version, testCase.projectName, testCase.savedText);
        // A bundle with no helper folder set stands for an application whose companion cannot be
        // resolved.
        EXPECT_EQ(failureOf(testCase.packaged ? bundle : std::make_shared<included_runtime::FixedBundle>()), testCase.failure);
        EXPECT_EQ(script.reports().size(), testCase.runs);
    }
}

TEST_F(PackagedCompanionProbeCheck, AnApplicationWithoutAVersionFails)
{
    writeScript(QStringLiteral("2.4.0"), QStringLiteral("Activated Helper Contract"), QStringLiteral("Activated helper contract"));
    // Has to come after `SetUp`, which has already set 2.4.0. The companion still answers 2.4.0,
    // so the empty version on the application's side is what makes the check fail.
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(failureOf(bundle), QStringLiteral("Packaged companion version does not match the app"));
}
}
