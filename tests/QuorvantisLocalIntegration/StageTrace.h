// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QuorvantisProduct/diagnostics/LocalTimingTrace.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

// A timing trace that keeps the stages it was told with their values; readable while background
// work records into it.
class StageTrace final : public LocalTimingTrace {
public:
    void record(Stage stage, quint64 value) override
    {
        const std::lock_guard lock(m_mutex);
        m_stages.emplace_back(stage, value);
    }
    void flush(Outcome) override {}
    void delegateCompletionToRetention() override {}
    void flushUnlessRetentionOwnsCompletion(Outcome) override {}

    std::vector<std::pair<Stage, quint64>> stages() const
    {
        const std::lock_guard lock(m_mutex);
        return m_stages;
    }
    qsizetype count(Stage stage) const
    {
        const std::lock_guard lock(m_mutex);
        return std::ranges::count_if(m_stages, [stage](const auto &entry) { return entry.first == stage; });
    }
    // The values of every `stage`, in order: the byte counts of the offered rounds.
    std::vector<quint64> values(Stage stage) const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<quint64> values;
        for (const auto &[recorded, value] : m_stages) {
            if (recorded == stage)
                values.push_back(value);
        }
        return values;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<Stage, quint64>> m_stages;
};
