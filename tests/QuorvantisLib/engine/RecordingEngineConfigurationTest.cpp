// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLib/engine/RecordingEngineConfiguration.h>
#include <QuorvantisLib/transcription/RecordingProvider.h>

#include <tests/support/TemporaryHome.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <ostream>

namespace {
// Checks which combinations of home folder, preferences suite and user home the
// RecordingEngineConfiguration constructor accepts. Each IsolationCase row runs as its own test:
// the fixture builds a small folder tree with links, fills in the "{root}" placeholders,
// constructs the configuration, and compares the reported home or the thrown error with the row.
// The tree is listed before and after the attempt, so a constructor that creates something under
// the root fails the row. A last test skips the table and passes the real user home.
struct IsolationCase {
    // Becomes part of the GoogleTest test name, so it must be unique in the table and made of
    // letters and digits, without spaces.
    const char *name;
    QString homePath;    // "{root}" stands for the test's folder; relative paths are relative to it
    QString suiteName;
    QString userHome;
    std::optional<QString> acceptedAs;   // the reported home, or nothing when refused
};

// Rows are named in test output by their name, not a dump of their bytes.
void PrintTo(const IsolationCase &row, std::ostream *out)
{
    *out << row.name;
}

// Accepted by the plainHome row, so a refused row that uses it is refused for its home, not its
// suite.
const QString kSuite = QStringLiteral("com.example.engine");

// The rows without a final value come first and must be refused. Homes are compared after links
// and dot segments are resolved, and the state folder below the home counts too. Suites are
// compared exactly: "NSGlobalDomain" is refused, while " NSGlobalDomain" and "nsglobaldomain"
// pass. For a home that does not exist yet, the existing part is resolved and the rest kept, so
// "engine-link/not/yet" is reported as "engine/not/yet".
const IsolationCase kIsolationCases[] = {
    {"relativePathOfAnExistingFolder", QStringLiteral("engine"), kSuite, QStringLiteral("{root}/user"), {}},
    {"userHome", QStringLiteral("{root}/user"), kSuite, QStringLiteral("{root}/user"), {}},
    {"userHomeWithTrailingSlash", QStringLiteral("{root}/user/"), kSuite, QStringLiteral("{root}/user"), {}},
    {"userHomeThroughLink", QStringLiteral("{root}/user-link"), kSuite, QStringLiteral("{root}/user"), {}},
    {"userHomeGivenThroughLink", QStringLiteral("{root}/user"), kSuite, QStringLiteral("{root}/user-link"), {}},
    {"userHomeWithDotSegments", QStringLiteral("{root}/engine/../user/./missing/.."), kSuite,
     QStringLiteral("{root}/user"), {}},
    {"stateFolderLinkedToTheUsers", QStringLiteral("{root}/linked-state"), kSuite, QStringLiteral("{root}/user"), {}},
    {"stateParentLinkedToTheUsers", QStringLiteral("{root}/linked-tavro"), kSuite, QStringLiteral("{root}/user"), {}},
    {"danglingStateLinkToTheUsers", QStringLiteral("{root}/dangling-state"), kSuite,
     QStringLiteral("{root}/fresh-user"), {}},
    {"emptySuite", QStringLiteral("{root}/engine"), QString(), QStringLiteral("{root}/user"), {}},
    {"whitespaceSuite", QStringLiteral("{root}/engine"), QStringLiteral(" \n\t \r\n"), QStringLiteral("{root}/user"), {}},
    {"globalDomain", QStringLiteral("{root}/engine"), QStringLiteral("NSGlobalDomain"), QStringLiteral("{root}/user"), {}},
    {"argumentDomain", QStringLiteral("{root}/engine"), QStringLiteral("NSArgumentDomain"), QStringLiteral("{root}/user"), {}},
    {"libraryPrefix", QStringLiteral("{root}/engine"), QStringLiteral("com.tavro.quorvantis"), QStringLiteral("{root}/user"), {}},
    {"plainHome", QStringLiteral("{root}/engine"), kSuite, QStringLiteral("{root}/user"), QStringLiteral("{root}/engine")},
    {"globalDomainWithLeadingSpace", QStringLiteral("{root}/engine"), QStringLiteral(" NSGlobalDomain"),
     QStringLiteral("{root}/user"), QStringLiteral("{root}/engine")},
    {"globalDomainInOtherCase", QStringLiteral("{root}/engine"), QStringLiteral("nsglobaldomain"),
     QStringLiteral("{root}/user"), QStringLiteral("{root}/engine")},
    {"homeThroughLinkAndDots", QStringLiteral("{root}/engine-link/./sub/.."), kSuite, QStringLiteral("{root}/user"),
     QStringLiteral("{root}/engine")},
    {"homeBelowTheUsersHome", QStringLiteral("{root}/user/engines/one"), kSuite, QStringLiteral("{root}/user"),
     QStringLiteral("{root}/user/engines/one")},
    {"homeThatDoesNotExistYet", QStringLiteral("{root}/engine-link/not/yet"), kSuite, QStringLiteral("{root}/user"),
     QStringLiteral("{root}/engine/not/yet")},
};

class RecordingEngineConfigurationIsolation : public testing::TestWithParam<IsolationCase> {
protected:
    void SetUp() override
    {
        // The temporary folder may itself be reached through a link. Accepted homes are reported
        // resolved and compared as text, so the root must be canonical as well.
        m_root = QFileInfo(m_folder.path()).canonicalFilePath();
        QDir root(m_root);
        ASSERT_TRUE(root.mkpath(QStringLiteral("user/.tavro/quorvantis")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("fresh-user")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("engine")));
        // Only the parent is made here. The last component must stay free, because creating a link
        // fails when its name is taken.
        ASSERT_TRUE(root.mkpath(QStringLiteral("linked-state/.tavro")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("linked-tavro")));
        ASSERT_TRUE(root.mkpath(QStringLiteral("dangling-state/.tavro")));
        link(QStringLiteral("user"), QStringLiteral("user-link"));
        link(QStringLiteral("engine"), QStringLiteral("engine-link"));
        link(QStringLiteral("user/.tavro/quorvantis"), QStringLiteral("linked-state/.tavro/quorvantis"));
        link(QStringLiteral("user/.tavro"), QStringLiteral("linked-tavro/.tavro"));
        // The user's state folder does not exist yet: the link dangles.
        link(QStringLiteral("fresh-user/.tavro/quorvantis"), QStringLiteral("dangling-state/.tavro/quorvantis"));
        // The current folder belongs to the whole process, so it is kept for TearDown. It moves to
        // the root so that the relative path "engine" names an existing folder and is refused for
        // being relative, not for being missing.
        m_previousFolder = QDir::currentPath();
        QDir::setCurrent(m_root);
    }

    void TearDown() override { QDir::setCurrent(m_previousFolder); }

    // Works on a copy because replace() changes the string in place. A pattern without the
    // placeholder, such as "engine", comes back unchanged and stays relative.
    QString resolve(const QString &pattern) const
    {
        return QString(pattern).replace(QStringLiteral("{root}"), m_root);
    }

    QStringList tree() const
    {
        QStringList entries;
        // Hidden entries are needed to see ".tavro", and System to see the dangling link. Links
        // are listed but not followed.
        QDirIterator it(m_root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(it.next());
        // The iterator promises no order, so two listings can only be compared once sorted.
        entries.sort();
        return entries;
    }

private:
    void link(const QString &target, const QString &linkName)
    {
        ASSERT_TRUE(QFile::link(m_root + u'/' + target, m_root + u'/' + linkName)) << qPrintable(linkName);
    }

    TemporaryHome m_folder;
    QString m_root;
    QString m_previousFolder;
};

TEST_P(RecordingEngineConfigurationIsolation, AcceptsOnlyASeparateHomeAndSuite)
{
    const IsolationCase &row = GetParam();
    const QStringList before = tree();
    try {
        const RecordingEngineConfiguration configuration(resolve(row.homePath), row.suiteName,
                                                         resolve(row.userHome));
        // Reached only when the constructor did not throw. The assertion leaves the test for a row
        // that should be refused, so the next line can dereference acceptedAs.
        ASSERT_TRUE(row.acceptedAs.has_value()) << "accepted " << qPrintable(configuration.isolatedHomePath());
        EXPECT_EQ(configuration.isolatedHomePath(), resolve(*row.acceptedAs));
        EXPECT_EQ(configuration.preferencesSuiteName(), row.suiteName);
    } catch (const RecordingProviderError &error) {
        EXPECT_FALSE(row.acceptedAs.has_value()) << "refused";
        EXPECT_EQ(error.kind(), RecordingProviderError::Kind::invalidIsolation);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Provide a separate absolute state home and preferences suite for this app."));
    }
    // Runs after acceptance and refusal alike, since the handler falls through to here.
    EXPECT_EQ(tree(), before) << "validation must not create anything";
}

INSTANTIATE_TEST_SUITE_P(RecordingEngineConfiguration, RecordingEngineConfigurationIsolation,
                         testing::ValuesIn(kIsolationCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Leaves out the third argument, so this covers the user home the constructor assumes when none is
// given.
TEST(RecordingEngineConfiguration, RefusesTheRealUserHomeByDefault)
{
    EXPECT_THROW(RecordingEngineConfiguration(userHomeDirectory(), kSuite), RecordingProviderError);
}
}
