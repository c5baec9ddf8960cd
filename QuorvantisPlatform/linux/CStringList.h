// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <vector>

// Texts as the null-terminated array of C strings that posix_spawn and exec take; the pointers
// live as long as the list and until it changes.
class CStringList {
public:
    void append(QByteArray text) { m_texts.push_back(std::move(text)); }
    char *const *pointers()
    {
        m_pointers.clear();
        for (QByteArray &text : m_texts)
            m_pointers.push_back(text.data());
        m_pointers.push_back(nullptr);
        return m_pointers.data();
    }

private:
    std::vector<QByteArray> m_texts;
    std::vector<char *> m_pointers;
};
