// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisPlatform/Accessibility.h>

#include <chrono>
#include <map>
#include <memory>

struct _AtspiAccessible;
struct _AtspiEvent;
struct _AtspiEventListener;

// Accessibility over AT-SPI (libatspi). The application of a pid is the desktop child whose bus
// connection belongs to that process. Its focused element is kept from the bus's focus events;
// when that element no longer has the focus, a walk of the application's tree, bounded by the
// caller's deadline, looks for the focused state. Focus events arrive through the GLib main
// context that Qt's main loop runs.
class AtspiAccessibility final : public Accessibility {
public:
    // Longest wait for any one answer from a target application.
    static constexpr std::chrono::milliseconds kCallTimeout{120};

    // Null, with a warning, when the accessibility bus cannot be reached.
    [[nodiscard]] static std::unique_ptr<AtspiAccessibility> create();
    ~AtspiAccessibility() override;
    AtspiAccessibility(const AtspiAccessibility &) = delete;
    AtspiAccessibility &operator=(const AtspiAccessibility &) = delete;

    std::optional<AccessibleElement> focusedElement(qint32 pid, const Deadline &deadline) override;
    std::optional<qsizetype> characterCount(const AccessibleElement &element,
                                            const Deadline &deadline) override;
    std::optional<QString> text(const AccessibleElement &element, const Deadline &deadline) override;
    std::optional<QString> selectedText(const AccessibleElement &element,
                                        const Deadline &deadline) override;
    std::optional<bool> focusedElementIsPasswordText(qint32 pid, const Deadline &deadline) override;

private:
    using Node = std::shared_ptr<_AtspiAccessible>;

    AtspiAccessibility() = default;
    static void onFocusChanged(_AtspiEvent *event, void *self);

    Node application(qint32 pid, const Deadline &deadline);
    Node searchFocused(const Node &application, const Deadline &deadline);

    _AtspiEventListener *m_listener = nullptr;
    // Per application bus name: the element that last gained the focus.
    std::map<QString, Node> m_focusedByBusName;
    // Bus names are never reused while the bus runs, so their processes can be remembered.
    std::map<QString, qint32> m_pidByBusName;
};
