// SPDX-License-Identifier: GPL-3.0-or-later
// The "Quorvantis API" pane over the companion stand-in, the fake keyring and a standard
// preferences suite in a home of its own.
#include <QuorvantisLib/configuration/ServiceAPIConfiguration.h>
#include <QuorvantisLib/settings/ServiceConnectionView.h>

#include <tests/QuorvantisLib/companion/CompanionScript.h>
#include <tests/support/EventLoop.h>
#include <tests/support/FakeSecretStore.h>
#include <tests/support/IncludedRuntime.h>
#include <tests/support/ScopedEnvironmentVariable.h>
#include <tests/support/TemporaryHome.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace ServiceConnectionViewTest {

// Drives the connection pane through its fields and buttons, then checks what it stores, what it
// says and whether the companion ran. Every services() call hands out the same preferences and
// secret store, so a second pane in a test sees what the first one saved. A test that expects an
// answer scripts the companion first, starts the check and waits for isChecking() to turn false
// before it reads the final status.
const QString kInvalidURL
    = u"Enter an HTTPS API URL without credentials, query parameters, or a fragment. Localhost may use HTTP."_s;

// The order of the members matters: the script, the environment variable and the preferences are
// all built from the home or from each other, so the home comes first and is destroyed last.
class ServiceConnectionPane : public testing::Test {
protected:
    TemporaryHome home;
    CompanionScript script { home.path() };
    ScopedEnvironmentVariable scriptPath { "QUORVANTIS_COMPANION_SCRIPT", script.path().toUtf8() };
    std::shared_ptr<PreferencesSuite> preferences
        = PreferencesSuite::open(u"standard"_s, home.filePath(u".tavro/quorvantis"_s));
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();

    // The default launch environment is empty rather than inherited, so variables set on the
    // machine running the tests cannot lock the pane.
    ServiceConnectionView::Services services(QProcessEnvironment launch = {}) const
    {
        auto bundle = std::make_shared<included_runtime::FixedBundle>();
        bundle->helpers = CompanionScript::standInFolder();
        return { .environment = launch,
                 .run = { .bundle = bundle, .preferences = preferences, .secrets = secrets } };
    }

    // Answers a listing with `steps`.
    void answerListing(const QJsonArray &steps) const
    {
        script.write({ CompanionScript::command({ u"--json"_s, u"list"_s }, steps) });
    }

    // Gives null when no button carries exactly this text, so the labels used in the tests must
    // match the pane's word for word.
    static QPushButton *button(ServiceConnectionView &pane, const QString &text)
    {
        for (QPushButton *candidate : pane.findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }

    // A fatal assertion returns only from the function it stands in, so after a timeout the
    // calling test still goes on to its next line.
    static void finishTest(ServiceConnectionView &pane)
    {
        ASSERT_TRUE(runUntil([&] { return !pane.isChecking(); }, 30s));
    }
};

TEST_F(ServiceConnectionPane, SavingStoresTheNormalisedURLAndEmptiesTheKeyField)
{
    ServiceConnectionView pane(home.path(), services());
    EXPECT_EQ(pane.apiURL(), QString());
    EXPECT_FALSE(button(pane, u"Save Connection"_s)->isEnabled()) << "no URL to save";

    // The fields are told apart by their order among the pane's children: 0 is the URL, 1 is the
    // key. The spaces and the trailing slash are there to be removed.
    pane.findChildren<QLineEdit *>()[0]->setText(u" https://api.example.test/ "_s);
    pane.findChildren<QLineEdit *>()[1]->setText(u"first-key"_s);
    EXPECT_TRUE(button(pane, u"Save Connection"_s)->isEnabled());
    button(pane, u"Save Connection"_s)->click();
    // Saving rewrites the field too: the text is trimmed, the slash dropped and "/v1" added.
    EXPECT_EQ(pane.apiURL(), u"https://api.example.test/v1"_s);
    EXPECT_EQ(pane.apiKey(), QString());
    EXPECT_EQ(pane.status(), u"Connection saved."_s);
    // The key is filed under the normalised URL, so a lookup has to use the form ending in "/v1",
    // not the typed one.
    EXPECT_EQ(ServiceAPIConfiguration::loadKey(u"https://api.example.test/v1"_s, *secrets), u"first-key"_s);

    // An empty key keeps the one stored for that URL.
    pane.save();
    EXPECT_EQ(ServiceAPIConfiguration::loadKey(u"https://api.example.test/v1"_s, *secrets), u"first-key"_s);

    // The stored key never shows: a new pane starts with the URL and an empty key field.
    ServiceConnectionView reopened(home.path(), services());
    EXPECT_EQ(reopened.apiURL(), u"https://api.example.test/v1"_s);
    EXPECT_EQ(reopened.apiKey(), QString());
    for (QLabel *label : reopened.findChildren<QLabel *>())
        EXPECT_FALSE(label->text().contains(u"first-key"_s));
}

TEST_F(ServiceConnectionPane, AnInvalidURLIsSaidAndNothingRuns)
{
    // The companion has an answer ready, so a run started by mistake would succeed and leave a
    // report for the last check to find.
    answerListing({ CompanionScript::step("stdout", u"[]"_s) });
    // Each URL breaks a different part of the rule: the first is plain HTTP to a host that is not
    // local, the second carries credentials.
    for (const QString &url : { u"http://api.example.test"_s, u"https://user:pw@api.example.test"_s }) {
        SCOPED_TRACE(url.toStdString());
        ServiceConnectionView pane(home.path(), services());
        pane.findChildren<QLineEdit *>()[0]->setText(url);
        pane.findChildren<QLineEdit *>()[1]->setText(u"typed-key"_s);
        pane.testConnection();
        // The refusal comes within the call itself, so there is nothing to wait for.
        EXPECT_FALSE(pane.isChecking());
        EXPECT_EQ(pane.status(), kInvalidURL);
        EXPECT_EQ(pane.apiURL(), url) << "the fields keep what was typed";
        EXPECT_EQ(pane.apiKey(), u"typed-key"_s);
        pane.save();
        EXPECT_EQ(pane.status(), kInvalidURL);
    }
    EXPECT_TRUE(script.reports().isEmpty());
}

TEST_F(ServiceConnectionPane, ATestSavesThenSaysWhatTheCompanionAnswered)
{
    // An empty JSON list already counts as connected. An error's own text is shown unchanged,
    // except that the one naming HTTP 401 becomes the advice about authentication.
    const struct {
        const char *name;
        QJsonArray steps;
        QString status;
    } cases[] = {
        { "recordings listed", { CompanionScript::step("stdout", u"[]"_s) }, u"Connected. Recordings are available."_s },
        { "no JSON", { CompanionScript::step("stdout", u"nothing to see\n"_s) }, u"No JSON in CLI output"_s },
        { "a failure", { CompanionScript::step("error", u"Recordings are unavailable right now"_s) },
          u"Recordings are unavailable right now"_s },
        { "an authentication failure", { CompanionScript::step("error", u"HTTP 401 from api"_s) },
          u"Quorvantis API authentication failed — check the API connection in Settings"_s },
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        answerListing(row.steps);
        ServiceConnectionView pane(home.path(), services());
        pane.findChildren<QLineEdit *>()[0]->setText(u"https://api.example.test"_s);
        pane.findChildren<QLineEdit *>()[1]->setText(u"test-key"_s);
        button(pane, u"Test Connection"_s)->click();
        // No event loop turn lies between the click and finishTest(), so these checks see the pane
        // while the test is still under way: no status yet and both buttons disabled.
        EXPECT_TRUE(pane.isChecking());
        EXPECT_EQ(pane.status(), std::nullopt);
        EXPECT_EQ(pane.apiKey(), QString()) << "saved before the test";
        EXPECT_EQ(pane.apiURL(), u"https://api.example.test"_s) << "the field is left as typed";
        EXPECT_FALSE(button(pane, u"Test Connection"_s)->isEnabled());
        EXPECT_FALSE(button(pane, u"Save Connection"_s)->isEnabled());
        finishTest(pane);
        ASSERT_TRUE(pane.status().has_value());
        EXPECT_EQ(*pane.status(), row.status);
        EXPECT_TRUE(button(pane, u"Test Connection"_s)->isEnabled());
        // The key is found under the "/v1" URL although the field still shows the address without
        // it, so the test saved the normalised form. It stays saved when the companion fails as
        // well.
        EXPECT_EQ(ServiceAPIConfiguration::loadKey(u"https://api.example.test/v1"_s, *secrets), u"test-key"_s);
    }
}

TEST_F(ServiceConnectionPane, TwoQuickPressesRunOneTestAndTheWindowKeepsTurning)
{
    // The two seconds keep the first test running while the other presses arrive, and give the
    // timer below time to tick.
    answerListing({ CompanionScript::step("sleepMs", 2000), CompanionScript::step("stdout", u"[]"_s) });
    ServiceConnectionView pane(home.path(), services());
    pane.findChildren<QLineEdit *>()[0]->setText(u"https://api.example.test"_s);
    QPushButton *test = button(pane, u"Test Connection"_s);
    test->click();
    // Qt ignores click() on a disabled button. The direct call after it does not pass through the
    // button, so the pane itself must also refuse a second test.
    test->click();
    pane.testConnection();

    int turns = 0;
    QTimer ticking;
    QObject::connect(&ticking, &QTimer::timeout, [&] { ++turns; });
    ticking.start(20ms);
    finishTest(pane);
    // Two seconds at one tick per 20 ms allow about 100 turns. Asking for more than 40 leaves room
    // for a slow machine, yet a blocked main loop would fall far short.
    EXPECT_GT(turns, 40) << "the main loop turned while the companion ran";
    EXPECT_EQ(script.reports().size(), 1);
    EXPECT_EQ(pane.status(), u"Connected. Recordings are available."_s);
}

TEST_F(ServiceConnectionPane, ALaunchEnvironmentThatNamesTheConnectionLocksThePane)
{
    answerListing({ CompanionScript::step("stdout", u"[]"_s) });
    // Each variable is set alone, so any one of the three must be enough to lock the pane.
    for (const char *variable : { "TAVRO_QUORVANTIS_API_URL", "TAVRO_QUORVANTIS_CLIENT_STORE", "QUORVANTIS_CLIENT_STORE" }) {
        SCOPED_TRACE(variable);
        QProcessEnvironment launch;
        launch.insert(QString::fromLatin1(variable), u"https://managed.example.test"_s);
        ServiceConnectionView pane(home.path(), services(launch));
        EXPECT_TRUE(pane.environmentManaged());
        for (QLineEdit *field : pane.findChildren<QLineEdit *>())
            EXPECT_FALSE(field->isEnabled());
        // The pane is never shown, so isVisible() would be false for every child. isHidden() tells
        // that this button was hidden on purpose.
        EXPECT_TRUE(button(pane, u"Save Connection"_s)->isHidden());
        bool captioned = false;
        for (QLabel *label : pane.findChildren<QLabel *>())
            captioned = captioned || label->text() == u"Connection managed by the launch environment."_s;
        EXPECT_TRUE(captioned);

        // Locking stops editing, not testing: the check still runs with what the environment
        // gives.
        pane.testConnection();
        finishTest(pane);
        EXPECT_EQ(pane.status(), u"Connected. Recordings are available."_s);
        // An unmanaged pane saves before it tests; here the preference must stay absent after a
        // successful test.
        EXPECT_EQ(preferences->storedValue(ServiceAPIConfiguration::defaultsKey), std::nullopt) << "nothing saved";
    }

    // A blank value manages nothing.
    QProcessEnvironment blank;
    blank.insert(u"QUORVANTIS_CLIENT_STORE"_s, QString());
    EXPECT_FALSE(ServiceConnectionView(home.path(), services(blank)).environmentManaged());
}

} // namespace ServiceConnectionViewTest
