// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// Whether the companion post-processes a transcript: never, when it sees fit, or always.
class PostProcessingMode {
public:
    enum class Case { off, automatic, always };

    constexpr PostProcessingMode(Case mode) : m_case(mode) {}

    // Every mode, in the order a picker lists them.
    static QList<PostProcessingMode> allCases();
    // "off", "auto" or "always"; nothing for any other text.
    static std::optional<PostProcessingMode> fromRawValue(const QString &rawValue);

    Case modeCase() const { return m_case; }
    // The raw value, which is also its identity.
    QString id() const;
    // "Raw", "Auto" or "Always".
    QString label() const;

    bool operator==(const PostProcessingMode &) const = default;

private:
    Case m_case;
};
