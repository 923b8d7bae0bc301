/*
 * Maps case and trims text one UTF-16 unit at a time, so results of case mapping keep their
 * length. Lower-casing and trimming hand back the given string when nothing changes, which shares
 * its data.
 */
#include "util/TextCase.h"

#include <QChar>

#include <algorithm>

QString LowerText(const QString& text) {
    const QChar* in = text.constData();
    const qsizetype size = text.size();
    qsizetype at = 0;
    while (at < size && LowerUnit(in[at].unicode()) == in[at].unicode())
        ++at;
    // A text already in lower case is shared, not copied.
    if (at == size)
        return text;
    // The buffer starts uninitialized, so every unit must be written: for "abC" the copy fills
    // "ab" and the loop writes "c".
    QString result(size, Qt::Uninitialized);
    QChar* out = result.data();
    std::copy(in, in + at, out);
    for (; at < size; ++at)
        out[at] = QChar(LowerUnit(in[at].unicode()));
    return result;
}

QString UpperText(const QString& text) {
    QString result(text.size(), Qt::Uninitialized);
    const QChar* in = text.constData();
    QChar* out = result.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = QChar(static_cast<char16_t>(QChar::toUpper(in[i].unicode())));
    return result;
}

bool SameTextIgnoringCase(const QString& a, const QString& b) {
    // Mapping never changes a length, so texts of different sizes cannot match.
    if (a.size() != b.size())
        return false;
    const QChar* pa = a.constData();
    const QChar* pb = b.constData();
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Identical units need no case lookup.
        if (pa[i] == pb[i])
            continue;
        if (QChar::toLower(pa[i].unicode()) != QChar::toLower(pb[i].unicode()))
            return false;
    }
    return true;
}

QString TrimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin).unicode() <= 32)
        ++begin;
    // Stopping at `begin` lets a text of nothing but spaces end up empty.
    while (end > begin && text.at(end - 1).unicode() <= 32)
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}
