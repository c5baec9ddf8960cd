// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Accessibility.h>

#include <chrono>
#include <map>
#include <vector>

// Accessibility with applications and fields set up by the test. Elements are named by path; each
// process's focused element is looked up in `focusedPath`. Records every call's deadline.
class FakeAccessibility final : public Accessibility {
public:
    struct Field {
        std::optional<QString> text = std::nullopt;   // absent: the element has no text
        std::optional<qsizetype> reportedCount = std::nullopt;   // absent: the text's UTF-16 length
        std::optional<QString> selectedText = std::nullopt;
        bool password = false;
    };

    std::map<qint32, QString> focusedPath;
    std::map<QString, Field> fields;
    int textFetches = 0;
    std::vector<std::chrono::nanoseconds> deadlines;

    std::optional<AccessibleElement> focusedElement(qint32 pid, const Deadline &deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        const auto focused = focusedPath.find(pid);
        if (focused == focusedPath.end())
            return std::nullopt;
        return AccessibleElement{QStringLiteral(":1.%1").arg(pid), focused->second, nullptr};
    }

    std::optional<qsizetype> characterCount(const AccessibleElement &element, const Deadline &deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        const Field &field = fields[element.path];
        if (!field.text)
            return std::nullopt;
        return field.reportedCount.value_or(field.text->size());
    }

    std::optional<QString> text(const AccessibleElement &element, const Deadline &deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        ++textFetches;
        return fields[element.path].text;
    }

    std::optional<QString> selectedText(const AccessibleElement &element, const Deadline &deadline) override
    {
        deadlines.push_back(deadline.expiresAt());
        return fields[element.path].selectedText;
    }

    std::optional<bool> focusedElementIsPasswordText(qint32 pid, const Deadline &deadline) override
    {
        const auto element = focusedElement(pid, deadline);
        if (!element)
            return std::nullopt;
        return fields[element->path].password;
    }
};
