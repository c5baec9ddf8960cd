// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostedWireProtocol.h"

#include <QuorvantisFoundation/Json.h>
#include <QuorvantisProduct/model/ProductError.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

// Reads, checks and writes the wire version and capabilities on which this client and a hosted API
// must agree. An API's answer enters through metadata(), which decodes it with fromJson and passes
// it through validated(). addingStartFields() works the other way, adding this client's own
// protocol to an outgoing message. current() serves both, as the fields to send and as the
// capabilities to demand.
const QString kWireVersionKey = QStringLiteral("wireVersion");
const QString kCapabilitiesKey = QStringLiteral("capabilities");
constexpr qsizetype kMostCapabilities = 32;

ProductError unsupportedProtocol()
{
    return ProductError(QStringLiteral(
        "This hosted API uses an unsupported recording protocol. Update Quorvantis or choose a compatible API."));
}

ProductError unsupportedCapabilities()
{
    return ProductError(QStringLiteral("This hosted API does not support the required recording capabilities."));
}

// Major and minor: 0, or 1 to 4 digits without a leading zero. Matched against the whole text.
bool isWireVersion(const QString &text)
{
    // "1.0" and "1.9999" match; "01.0", "1.00" and "1.10000" do not.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("(0|[1-9][0-9]{0,3})\\.(0|[1-9][0-9]{0,3})")));
    return pattern.match(text).hasMatch();
}

// 1 to 64 characters: a lower-case letter, then lower-case letters, digits and hyphens.
bool isCapabilityName(const QString &text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-z][a-z0-9-]{0,63}")));
    return pattern.match(text).hasMatch();
}

} // namespace

HostedWireProtocol HostedWireProtocol::current()
{
    // Every capability listed here is also required of the API by validated(), so adding one shuts
    // out APIs that do not advertise it.
    return {QStringLiteral("1.0"),
            {QStringLiteral("version-negotiation"), QStringLiteral("pcm-s16le-24000-mono"), QStringLiteral("audio-ack"),
             QStringLiteral("session-authorize")}};
}

std::optional<HostedWireProtocol> HostedWireProtocol::metadata(const QJsonObject &object)
{
    // Legacy means both members are absent. One alone, or one present but null, goes on to
    // fromJson and is reported as incomplete.
    if (!object.contains(kWireVersionKey) && !object.contains(kCapabilitiesKey))
        return std::nullopt;
    HostedWireProtocol advertised;
    try {
        advertised = fromJson(object);
    } catch (const JsonError &) {
        throw ProductError(QStringLiteral("The hosted API returned incomplete recording protocol metadata."));
    }
    // Outside the try block, so validated()'s own sentences reach the caller unchanged.
    return advertised.validated();
}

HostedWireProtocol HostedWireProtocol::fromJson(const QJsonObject &object)
{
    return {json::requireString(object, kWireVersionKey),
            json::requireStringElements(json::requireArray(object, kCapabilitiesKey), kCapabilitiesKey)};
}

QJsonObject HostedWireProtocol::toJson() const
{
    return {{kWireVersionKey, wireVersion}, {kCapabilitiesKey, QJsonArray::fromStringList(capabilities)}};
}

HostedWireProtocol HostedWireProtocol::validated() const
{
    // Any minor version of major 1 passes: "1.7" has the first section "1", while "2.0" and "10.0"
    // are refused.
    if (!isWireVersion(wireVersion) || wireVersion.section(QLatin1Char('.'), 0, 0) != QLatin1String("1"))
        throw unsupportedProtocol();
    // 32 names pass and 33 do not.
    if (capabilities.size() > kMostCapabilities)
        throw unsupportedCapabilities();
    // Serves two checks: a repeated name makes the set smaller than the list, two entries against
    // one for a doubled "audio-ack", and the loop below looks up the required names in it.
    const QSet<QString> distinct(capabilities.cbegin(), capabilities.cend());
    if (distinct.size() != capabilities.size())
        throw unsupportedCapabilities();
    if (!std::all_of(capabilities.cbegin(), capabilities.cend(), isCapabilityName))
        throw unsupportedCapabilities();
    // Only absence is an error; further names, such as the "provider-selection" that
    // HostedProviderDiscovery looks for, are allowed.
    for (const QString &required : current().capabilities) {
        if (!distinct.contains(required))
            throw unsupportedCapabilities();
    }
    return *this;
}

QJsonObject HostedWireProtocol::addingStartFields(const QJsonObject &message) const
{
    // Called for its exception alone: a protocol that does not pass, such as a default-constructed
    // one with no version, yields no start message.
    validated();
    QJsonObject started = message;
    // The client's own version and capabilities are sent, not the ones held in this object.
    // insert() replaces members of the same name in the copy, and the caller's message is left as
    // it was.
    const QJsonObject own = current().toJson();
    for (auto member = own.begin(); member != own.end(); ++member)
        started.insert(member.key(), member.value());
    return started;
}
