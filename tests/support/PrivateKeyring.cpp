// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateKeyring.h"
#include "X11Tool.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace private_keyring {

namespace {

const QString kSecretService = u"org.freedesktop.secrets"_s;
const QString kServicePath = u"/org/freedesktop/secrets"_s;
const QString kLoginCollection = u"/org/freedesktop/secrets/collection/login"_s;

// The answer to one call of the keyring's; a failed call fails the test.
QList<QVariant> keyringCall(const QString &interface, const QString &method, const QList<QVariant> &arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kSecretService, kServicePath, interface, method);
    call.setArguments(arguments);
    // Waits up to 30 s for the answer without running this thread's event loop.
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 30'000);
    EXPECT_EQ(answer.type(), QDBusMessage::ReplyMessage) << method.toStdString() << ": " << answer.errorMessage().toStdString();
    // The expectation above does not end the test, so after a failed call this is not the expected
    // answer: callers check the size before they use an element.
    return answer.arguments();
}

} // namespace

bool inside(const char *marker)
{
    // Only the presence of the variable counts, not its value. A test needs this check before it
    // asks for a copy, or each copy would start another.
    return qEnvironmentVariableIsSet(marker);
}

void runCurrentTestInPrivateKeyring(const char *marker, const QString &password)
{
    // Removed with everything in it when this function returns, so the copy has to end before
    // that.
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each variable gets a folder of the same name in the scratch folder, so the copy's keyring
    // files and settings stay apart from the user's.
    for (const char *folder : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
        const QString name = QString::fromLatin1(folder);
        ASSERT_TRUE(QDir(scratch.path()).mkdir(name));
        environment.insert(name, scratch.filePath(name));
    }
    // The keyring's control socket lives there: this copy's keyring is its own.
    QFile::setPermissions(scratch.filePath(u"XDG_RUNTIME_DIR"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Tells the copy, through inside(), to run the test's body instead of starting a further copy.
    environment.insert(QString::fromLatin1(marker), u"1"_s);
    // This is null outside a running test, so the function must be called from within one.
    const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        u"--gtest_filter=%1.%2"_s.arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    // The keyring creates and unlocks its login collection with the password on its input.
    const QString script = u"printf '%1' | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null"
                           " && gdbus wait --session --timeout 10 org.freedesktop.secrets && exec \"$0\" \"$1\""_s.arg(
                               password);
    QProcess copy;
    copy.setProcessEnvironment(environment);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    // The shell takes the arguments after its script as $0 and $1: here this program and the
    // filter. The script waits until the Secret Service is on the bus, then replaces the shell
    // with the program, so the exit code that arrives here is the test's.
    copy.start(u"dbus-run-session"_s,
               {u"--"_s, u"sh"_s, u"-c"_s, script, QCoreApplication::applicationFilePath(), filter});
    ASSERT_TRUE(copy.waitForFinished(120'000));
    const QByteArray output = copy.readAll();
    EXPECT_EQ(copy.exitCode(), 0) << output.toStdString();
    // The exit code alone is not enough: a run in which the test was skipped also ends with 0, but
    // reports 0 tests passed.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

void lockLoginCollection()
{
    QProcess call;
    // The request comes from a separate process with its own bus connection, not from the
    // connection of the code under test.
    call.start(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.secrets"_s, u"--object-path"_s,
                            u"/org/freedesktop/secrets"_s, u"--method"_s, u"org.freedesktop.Secret.Service.Lock"_s,
                            u"['/org/freedesktop/secrets/collection/login']"_s});
    ASSERT_TRUE(call.waitForFinished(30'000));
    // The tool exits with an error code when the call is refused, so a returned error fails the
    // test here.
    ASSERT_EQ(call.exitCode(), 0) << call.readAllStandardError().toStdString();
}

QStringList openPrompts()
{
    QProcess introspect;
    introspect.start(u"gdbus"_s, {u"introspect"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.secrets"_s,
                                  u"--object-path"_s, u"/org/freedesktop/secrets/prompt"_s});
    EXPECT_TRUE(introspect.waitForFinished(30'000));
    QStringList prompts;
    // Matches the child nodes only: "node p1 {" gives p1 and so the path ending in /prompt/p1,
    // while the line of the parent has a slash after "node " and does not match. Without children
    // the list is empty.
    const QRegularExpression node(u"node (\\w+) "_s);
    for (const QRegularExpressionMatch &match : node.globalMatch(QString::fromUtf8(introspect.readAllStandardOutput())))
        prompts.append(u"/org/freedesktop/secrets/prompt/"_s + match.captured(1));
    return prompts;
}

qint64 keyringProcess()
{
    // The bus daemon answers this, not the keyring, so it works even while the keyring itself is
    // stuck. A name without an owner gives an error reply, hence 0.
    const QDBusReply<uint> owner = QDBusConnection::sessionBus().interface()->servicePid(kSecretService);
    return owner.isValid() ? qint64(owner.value()) : 0;
}

bool servesLoginCollection()
{
    // Reading the label serves only as a probe: its value is ignored, and an error or no answer
    // within 30 s counts as not served.
    QDBusMessage get = QDBusMessage::createMethodCall(kSecretService, kLoginCollection, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << u"org.freedesktop.Secret.Collection"_s << u"Label"_s;
    return QDBusConnection::sessionBus().call(get, QDBus::Block, 30'000).type() == QDBusMessage::ReplyMessage;
}

void unlockLoginCollection(const QString &password)
{
    // The password goes as a secret of a session without encryption, on this connection.
    const QList<QVariant> opened = keyringCall(u"org.freedesktop.Secret.Service"_s, u"OpenSession"_s,
                                               {u"plain"_s, QVariant::fromValue(QDBusVariant(QString()))});
    // The answer holds the negotiation output and then the session's path, which is read at index
    // 1 below. This also stops here when the call failed.
    ASSERT_EQ(opened.size(), 2);
    QDBusArgument secret;
    secret.beginStructure();
    // The order is fixed by the Secret Service's secret structure: session, parameters, value,
    // content type. A plain session has no parameters, so that array is empty.
    secret << opened.at(1).value<QDBusObjectPath>() << QByteArray() << password.toUtf8() << u"text/plain"_s;
    secret.endStructure();
    keyringCall(u"org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"_s, u"UnlockWithMasterPassword"_s,
                {QVariant::fromValue(QDBusObjectPath(kLoginCollection)), QVariant::fromValue(secret)});
}

QStringList unlockPromptWindows()
{
    // The prompter the keyring started on this bus; other tests' keyrings have their own.
    const QString owner = x11Tool(u"gdbus"_s, {u"call"_s, u"--session"_s, u"--dest"_s, u"org.freedesktop.DBus"_s,
                                               u"--object-path"_s, u"/org/freedesktop/DBus"_s, u"--method"_s,
                                               u"org.freedesktop.DBus.GetConnectionUnixProcessID"_s,
                                               u"org.gnome.keyring.SystemPrompter"_s});
    // The tool prints, for example, "(uint32 1234,)", which yields 1234. When no prompter is on
    // the bus there is no such line, and so no windows.
    const QRegularExpressionMatch pid = QRegularExpression(u"^\\(uint32 (\\d+),\\)$"_s).match(owner);
    if (!pid.hasMatch())
        return {};
    // Both the process and the title must match.
    return x11WindowSearch({u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, pid.captured(1), u"--name"_s,
                            u"^Unlock Login Keyring$"_s});
}

} // namespace private_keyring
