// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddressRanges.h"

#include <QJsonArray>
#include <QStringList>
#include <algorithm>

#include "HexText.h"

void AddressRanges::Add(qint64 first, qint64 last) {
    // The addresses come in rising order, so a range grows at its end or a new one starts.
    if (!m_ranges.isEmpty() && first <= m_ranges.last().last + 1) {
        Range& range = m_ranges.last();
        if (last > range.last) {
            m_bytes += last - std::max(first, range.last + 1) + 1;
            range.last = last;
        }
        return;
    }
    m_bytes += last - first + 1;
    if (m_ranges.size() >= kMaxRanges) {
        m_truncated = true;
        return;
    }
    m_ranges.append({first, last});
}

void AddressRanges::Clear() {
    m_ranges.clear();
    m_bytes = 0;
    m_truncated = false;
}

QString AddressRanges::Text(const Range& range) {
    return range.first == range.last ? HexAddress(range.first)
                                     : HexAddress(range.first) + u'-' + HexAddress(range.last);
}

QString AddressRanges::Summary(int count) const {
    QStringList parts;
    for (const Range& range : m_ranges.mid(0, count)) {
        parts << Text(range);
    }
    if (m_ranges.size() > count || m_truncated) {
        parts << QStringLiteral("…");
    }
    return parts.join(QStringLiteral(", "));
}

QJsonObject AddressRanges::Json() const {
    QJsonArray ranges;
    for (const Range& range : m_ranges) {
        ranges.append(QJsonObject{{QStringLiteral("first"), range.first},
                                  {QStringLiteral("last"), range.last}});
    }
    return QJsonObject{{QStringLiteral("ranges"), ranges},
                       {QStringLiteral("bytes"), m_bytes},
                       {QStringLiteral("truncated"), m_truncated}};
}
