// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayWidth.h"

#include <QStringView>
#include <algorithm>
#include <iterator>
#include <vector>

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// The wide (W) and full-width (F) blocks of Unicode's East Asian Width property.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F2FF}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

bool IsWide(char32_t c) {
    const Range* range =
        std::upper_bound(std::begin(kWide), std::end(kWide), c,
                         [](char32_t value, const Range& r) { return value < r.first; });
    return range != std::begin(kWide) && c <= std::prev(range)->last;
}

int CharWidth(char32_t c) {
    if (c == 0x200B || c == 0x200C || c == 0x200D || c == 0x2060 || c == 0xFEFF) {
        return 0;
    }
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Control:
            return 0;
        default:
            break;
    }
    return IsWide(c) ? 2 : 1;
}

// Marks that close what stands before them: a line never starts with one.
bool IsClosingMark(char32_t c) {
    static constexpr char32_t kClosing[] = {
        U'，', U'。', U'、', U'：', U'；', U'！', U'？', U'）', U'」', U'』', U'”', U'’',
        U'》', U'〉', U'】', U'…',  ',',   '.',   ':',   ';',   '!',   '?',   ')',  ']',
    };
    return std::find(std::begin(kClosing), std::end(kClosing), c) != std::end(kClosing);
}

// Marks that open what follows them: a line never ends with one.
bool IsOpeningMark(char32_t c) {
    static constexpr char32_t kOpening[] = {U'（', U'「', U'『', U'“', U'‘',
                                            U'《', U'〈', U'【', '(',  '['};
    return std::find(std::begin(kOpening), std::end(kOpening), c) != std::end(kOpening);
}

// A piece of a line that is never split: a word, or one Chinese character with the marks that
// cling to it.
struct Piece {
    QString text;
    bool spaceBefore = false;
};

std::vector<Piece> Pieces(QStringView paragraph) {
    std::vector<Piece> pieces;
    bool space = false;
    bool glued = false;      // the last character opens: the next one stays with it
    bool afterWide = false;  // the last character takes two columns: a break may follow it
    for (const char32_t c : paragraph.toUcs4()) {
        if (c == ' ' || c == '\t') {
            space = true;
            glued = false;
            continue;
        }
        const bool wide = CharWidth(c) == 2;
        const bool closing = IsClosingMark(c);
        const bool startsPiece =
            pieces.empty() || space || (!glued && !closing && (wide || afterWide));
        if (startsPiece) {
            pieces.push_back({QString(), space});
        }
        pieces.back().text += QString::fromUcs4(&c, 1);
        space = false;
        glued = IsOpeningMark(c);
        afterWide = wide;
    }
    return pieces;
}

}  // namespace

int DisplayWidth(const QString& text) {
    int width = 0;
    for (const char32_t c : QStringView(text).toUcs4()) {
        width += CharWidth(c);
    }
    return width;
}

QStringList AlignAtEquals(const QStringList& lines) {
    const auto label = [](const QString& line) {
        const qsizetype equals = line.indexOf(QChar('='));
        return equals > 0 ? line.left(equals).trimmed() : QString();
    };
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, DisplayWidth(label(line)));
    }
    QStringList aligned;
    for (const QString& line : lines) {
        const QString words = label(line);
        if (words.isEmpty()) {
            aligned << line;
            continue;
        }
        aligned << words + QString(widest - DisplayWidth(words) + 1, QChar(' ')) +
                       line.mid(line.indexOf(QChar('=')));
    }
    return aligned;
}

QString SpaceAfter(const QString& label) {
    if (label.isEmpty() || label.back().isSpace() || DisplayWidth(label.right(1)) == 2) {
        return label;
    }
    return label + QChar(' ');
}

QString JoinSentences(const QString& first, const QString& second) {
    return second.isEmpty() ? first : SpaceAfter(first) + second;
}

QString PadToWidth(const QString& text, int width) {
    return text + QString(std::max(0, width - DisplayWidth(text)), QChar(' '));
}

QStringList WrapToWidth(const QString& text, int width) {
    QStringList lines;
    for (const QString& paragraph : text.split(QChar('\n'))) {
        QString line;
        int used = 0;
        for (const Piece& piece : Pieces(paragraph)) {
            const int pieceWidth = DisplayWidth(piece.text);
            const int gap = piece.spaceBefore && !line.isEmpty() ? 1 : 0;
            if (!line.isEmpty() && used + gap + pieceWidth > width) {
                lines << line;
                line.clear();
                used = 0;
            }
            if (!line.isEmpty() && gap != 0) {
                line += QChar(' ');
                used += 1;
            }
            line += piece.text;
            used += pieceWidth;
        }
        lines << line;
    }
    return lines;
}

QString TermList(const QList<std::pair<QString, QString>>& entries, int indent, int widestTerm,
                 int width) {
    int column = 0;
    for (const auto& entry : entries) {
        const int termWidth = DisplayWidth(entry.first);
        if (termWidth <= widestTerm) {
            column = std::max(column, termWidth);
        }
    }
    const int descriptionColumn = indent + column + 2;
    const QString margin(indent, QChar(' '));
    QStringList lines;
    for (const auto& [term, description] : entries) {
        QStringList wrapped = WrapToWidth(description, std::max(20, width - descriptionColumn));
        if (DisplayWidth(term) > column) {
            lines << margin + term;
        } else {
            lines << margin + PadToWidth(term, column + 2) + wrapped.takeFirst();
        }
        for (const QString& line : wrapped) {
            lines << QString(descriptionColumn, QChar(' ')) + line;
        }
    }
    QString text;
    for (QString& line : lines) {
        while (line.endsWith(QChar(' '))) {
            line.chop(1);
        }
        text += line + QChar('\n');
    }
    return text;
}

QStringList TableLines(const QList<QStringList>& rows) {
    QList<int> widths;
    for (const QStringList& row : rows) {
        for (qsizetype column = 0; column < row.size(); ++column) {
            if (column == widths.size()) {
                widths.append(0);
            }
            widths[column] = std::max(widths[column], DisplayWidth(row.at(column)));
        }
    }
    QStringList lines;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype column = 0; column < row.size(); ++column) {
            line += column + 1 < row.size() ? PadToWidth(row.at(column), widths[column] + 2)
                                            : row.at(column);
        }
        while (line.endsWith(QChar(' '))) {
            line.chop(1);
        }
        lines << line;
    }
    return lines;
}
