/*
 * Scores how alike two texts are by the adjacent letter pairs they share. Both texts are
 * upper-cased, split at spaces and cut into pairs word by word, so no pair spans two words and
 * word order does not matter. Filtering out other characters is a separate step that the score
 * does not do itself.
 */
#include "search/StringComparison.h"

#include "util/TextCase.h"

#include <QChar>

#include <algorithm>

bool IsWordChar(char16_t unit) {
    if (QChar::isSurrogate(unit))
        return false;
    const QChar ch(unit);
    return ch.isLetter() || ch.category() == QChar::Number_DecimalDigit;
}

namespace {

/// Whether WordCharsOnly keeps the code unit: a space, letter or digit once lower-cased.
bool IsKeptUnit(char16_t unit) {
    // The bit 0x20 folds A-Z onto a-z. The cast back to 16 unsigned bits wraps units below the
    // range to large numbers, so one comparison tests both ends: '@' gives 0x60 - 0x61, which is
    // 0xFFFF.
    if (unit < 0x80)
        return unit == u' ' || static_cast<char16_t>((unit | 0x20) - u'a') < 26 ||
               static_cast<char16_t>(unit - u'0') < 10;
    const auto lower = static_cast<char16_t>(QChar::toLower(unit));
    return lower == u' ' || IsWordChar(lower);
}

} // namespace

QString WordCharsOnly(const QString& text) {
    const QChar* units = text.constData();
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size && IsKeptUnit(units[at].unicode()))
        ++at;
    // Most texts are kept whole: they are shared, not copied.
    if (at == size)
        return text;
    // Sized for the longest possible result, then truncated to what was kept.
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    std::copy(units, units + at, out);
    qsizetype kept = at;
    for (; at < size; ++at)
        if (IsKeptUnit(units[at].unicode()))
            out[kept++] = units[at];
    result.truncate(kept);
    return result;
}

void SplitText(QStringList& list, const QString& text, const QString& delimiter) {
    list.clear();
    if (delimiter.isEmpty()) {
        // A piece ends at every delimiter; with none there is just the text.
        list.append(text);
        return;
    }
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(delimiter, start);
        if (at < 0) {
            list.append(text.mid(start));
            return;
        }
        list.append(text.mid(start, at - start));
        start = at + delimiter.size();
    }
}

void LetterPairs(const QString& text, QStringList& list) {
    QStringList words;
    SplitText(words, TrimControl(text), QStringLiteral(" "));
    for (const QString& rawWord : words) {
        const QString word = TrimControl(rawWord);
        // Empty and one-character words give no pair.
        for (qsizetype i = 0; i + 1 < word.size(); ++i)
            list.append(word.mid(i, 2));
    }
}

// "Hello" and "Hallo" have four pairs each and share LL and LO: 2 * 2 / 8 = 0.5.
double StringSimilarity(const QString& a, const QString& b) {
    if (SameTextIgnoringCase(a, b))
        return 1.0;
    QStringList pairsA;
    QStringList pairsB;
    LetterPairs(UpperText(a), pairsA);
    LetterPairs(UpperText(b), pairsB);
    const qsizetype total = pairsA.size() + pairsB.size();
    // Differing texts such as "A" and "B" have no pairs, and the division below would be by zero.
    if (total == 0)
        return 0.0;
    qsizetype matches = 0;
    for (const QString& pair : pairsA) {
        const qsizetype at = pairsB.indexOf(pair);
        if (at >= 0) {
            ++matches;
            // Each pair can be matched once only: "AAA" against "AA" counts one match, not two.
            pairsB.removeAt(at);
        }
    }
    return 2.0 * static_cast<double>(matches) / static_cast<double>(total);
}
