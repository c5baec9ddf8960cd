// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <variant>

struct AuthenticationHandoffStatus;
struct HostedProviderCatalog;
struct PasteReceipt;
struct ProductPreferences;
struct RecordingItem;
struct TranscriptionRetryEvidence;

// A dynamically typed JSON value, in which every control parameter and result travels. There is no
// integer case: every number is a double, so 1 and 1.0 are the same value, while true is never 1.
class ControlValue {
public:
    using Array = QList<ControlValue>;
    using Object = QMap<QString, ControlValue>;
    enum class Kind { boolean, number, string, array, object, null };

    ControlValue() = default; // null
    ControlValue(std::nullptr_t) {}
    ControlValue(bool value) : m_value(value) {}
    ControlValue(double value) : m_value(value) {}
    ControlValue(int value) : m_value(double(value)) {}
    ControlValue(qint64 value) : m_value(double(value)) {}
    ControlValue(QString value) : m_value(std::move(value)) {}
    ControlValue(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}
    ControlValue(Array value) : m_value(std::move(value)) {}
    ControlValue(Object value) : m_value(std::move(value)) {}

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }

    // The payload of the matching case, or nullptr.
    const bool *boolean() const { return std::get_if<bool>(&m_value); }
    const double *number() const { return std::get_if<double>(&m_value); }
    const QString *string() const { return std::get_if<QString>(&m_value); }
    const Array *array() const { return std::get_if<Array>(&m_value); }
    const Object *object() const { return std::get_if<Object>(&m_value); }

    // Reads any JSON value; throws JsonError for an undefined one, at any depth.
    static ControlValue fromJson(const QJsonValue &json);
    // Throws JsonError, and gives nothing, when a number at any depth is not finite.
    QJsonValue toJson() const;

    // A product record in its JSON form, its dates as UTC internet date-time in whole seconds.
    // Throws JsonError when the record cannot be written.
    static ControlValue encoded(const RecordingItem &item);
    static ControlValue encoded(const PasteReceipt &receipt);
    static ControlValue encoded(const ProductPreferences &preferences);
    static ControlValue encoded(const TranscriptionRetryEvidence &evidence);
    static ControlValue encoded(const HostedProviderCatalog &catalog);
    static ControlValue encoded(const AuthenticationHandoffStatus &status);

    bool operator==(const ControlValue &) const = default;

private:
    std::variant<bool, double, QString, Array, Object, std::monostate> m_value = std::monostate {};
};
