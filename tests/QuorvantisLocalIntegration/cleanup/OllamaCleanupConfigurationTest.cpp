// SPDX-License-Identifier: GPL-3.0-or-later
#include <QuorvantisLocalIntegration/cleanup/OllamaCleanupConfiguration.h>
#include <QuorvantisLocalIntegration/cleanup/OllamaCleanupError.h>

#include <gtest/gtest.h>

#include <limits>

namespace {

bool refused(const QString &base, const QString &model, double timeout)
{
    try {
        OllamaCleanupConfiguration::validated(base, model, timeout);
        return false;
    } catch (const OllamaCleanupError &error) {
        return error == OllamaCleanupError(OllamaCleanupError::Case::configuration);
    }
}

TEST(OllamaCleanupConfigurationTest, NormalisesLoopbackBasesToTheirApiRoot)
{
    const struct {
        const char *base;
        const char *expected;
    } rows[] = {
        {"http://LOCALHOST:11434/", "http://127.0.0.1:11434/api/"},
        {"https://[::1]/api", "https://[::1]/api/"},
        {"  HTTP://127.0.0.1:11434/api//\n", "http://127.0.0.1:11434/api/"},
        {"http://localhost", "http://127.0.0.1/api/"},
        {"http://127.0.0.1/ollama/", "http://127.0.0.1/ollama/api/"},
        {"http://127.0.0.1/API", "http://127.0.0.1/API/api/"},
    };
    for (const auto &row : rows) {
        const auto configuration = OllamaCleanupConfiguration::validated(QString::fromUtf8(row.base), QStringLiteral("llama3"), 45);
        EXPECT_EQ(configuration.baseURL.toString(), QString::fromUtf8(row.expected)) << row.base;
    }
}

TEST(OllamaCleanupConfigurationTest, RefusesBasesThatAreNotPlainLoopbackAddresses)
{
    for (const char *base : {"http://example.com:11434/", "http://127.0.0.2/", "http://0.0.0.0/",
                             "http://localhost.:11434", "ftp://127.0.0.1", "file:///tmp/api",
                             "http://user@127.0.0.1/", "http://user:secret@127.0.0.1/",
                             "http://127.0.0.1/?", "http://127.0.0.1/?a=b", "http://127.0.0.1/#",
                             "http://127.0.0.1:0/", "http://127.0.0.1:70000/", "127.0.0.1:11434", "", "http://"})
        EXPECT_TRUE(refused(QString::fromUtf8(base), QStringLiteral("llama3"), 45)) << base;
}

TEST(OllamaCleanupConfigurationTest, TimeOutMustBeFiniteAboveZeroAndAtMostTwoMinutes)
{
    for (const double timeout : {0.0, -1.0, 120.5, std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::quiet_NaN()})
        EXPECT_TRUE(refused(QStringLiteral("http://127.0.0.1/"), QStringLiteral("llama3"), timeout)) << timeout;
    EXPECT_EQ(OllamaCleanupConfiguration::validated(QStringLiteral("http://127.0.0.1/"), QStringLiteral("llama3"), 120).timeout, 120);
}

TEST(OllamaCleanupConfigurationTest, ModelNamesAreTrimmedAndMustNameALocalModel)
{
    EXPECT_EQ(OllamaCleanupConfiguration::validated(QStringLiteral("http://127.0.0.1/"), QStringLiteral("  llama3:8b \u3000"), 45).model,
              QStringLiteral("llama3:8b"));
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");   // two code points, one character
    EXPECT_NO_THROW(OllamaCleanupConfiguration::validated(QStringLiteral("http://127.0.0.1/"), flag.repeated(256), 45));

    const QString refusedNames[] = {
        QString(), QStringLiteral(" \t\n"), QStringLiteral("cloud"), QStringLiteral("llama3:Cloud"),
        QStringLiteral("gpt-CLOUD-oss"), QStringLiteral("llama 3"), QStringLiteral("llama3\u2028x"),
        QStringLiteral("llama3\u0085x"), QStringLiteral("llama3\u00A0x"), QStringLiteral("http://host/model"),
        flag.repeated(257),
    };
    for (const QString &name : refusedNames)
        EXPECT_TRUE(refused(QStringLiteral("http://127.0.0.1/"), name, 45)) << name.toStdString();
}

} // namespace
