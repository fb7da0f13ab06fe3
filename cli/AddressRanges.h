// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

// Addresses where two copies of dongle data differ, gathered in rising order into ranges: what
// verify reports of a dongle and diff of two files, on the terminal and in the JSON report.
class AddressRanges {
public:
    struct Range {
        qint64 first = 0;
        qint64 last = 0;
    };
    // The JSON lists at most this many ranges; the count of bytes covers them all.
    static constexpr int kMaxRanges = 1000;

    // Adds the addresses `first` to `last`, no lower than those added before.
    void Add(qint64 first, qint64 last);
    void Clear();

    bool isEmpty() const { return m_ranges.isEmpty() && !m_truncated; }
    const QList<Range>& ranges() const { return m_ranges; }
    qint64 bytes() const { return m_bytes; }
    bool truncated() const { return m_truncated; }

    // "000100-0001FF, 000400" for the first `count` ranges, "…" after them where there are more.
    QString Summary(int count) const;
    // One range as a line shows it: "000100-0001FF", or "000400" for a single address.
    static QString Text(const Range& range);
    // {"ranges": [{first, last}], "bytes", "truncated"}.
    QJsonObject Json() const;

private:
    QList<Range> m_ranges;
    qint64 m_bytes = 0;
    bool m_truncated = false;
};
