#include "search/VersionNotes.h"

#include <QStringView>

#include <initializer_list>
#include <vector>

namespace {

/// The lower-cased words of a note.
using TWords = std::vector<QString>;

bool IsNoteSeparator(QChar c) {
    switch (c.unicode()) {
    case ' ':
    case '/':
    case ',':
    case '-':
    case 0x2013: // en dash
    case ';':
    case ':':
    case '&':
    case '.':
    case '+':
        return true;
    default:
        return false;
    }
}

/// Splits a note into its words; false when it holds a character that no note of
/// re-release words has (a quote, a bracket, an apostrophe).
bool SplitNoteWords(QStringView text, TWords& words) {
    QString word;
    for (const QChar c : text) {
        if (c.isLetterOrNumber()) {
            word += c.toLower();
            continue;
        }
        if (!IsNoteSeparator(c))
            return false;
        if (!word.isEmpty()) {
            words.push_back(word);
            word.clear();
        }
    }
    if (!word.isEmpty())
        words.push_back(word);
    return true;
}

bool IsAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

bool IsYear(const QString& word) {
    return word.size() == 4 && (word.startsWith(u"19") || word.startsWith(u"20")) &&
           IsAsciiDigit(word[2]) && IsAsciiDigit(word[3]);
}

/// "1st", "25th", "50th".
bool IsOrdinal(const QString& word) {
    if (word.size() < 3)
        return false;
    const QStringView suffix = QStringView(word).right(2);
    if (suffix != u"st" && suffix != u"nd" && suffix != u"rd" && suffix != u"th")
        return false;
    for (qsizetype i = 0; i + 2 < word.size(); ++i)
        if (!IsAsciiDigit(word[i]))
            return false;
    return true;
}

/// Reads the phrases of re-release words one after another.
class TNoteReader {
public:
    explicit TNoteReader(const TWords& words) : words_(words) {}

    /// Whether the words are nothing but re-release phrases.
    bool OnlyReleaseWords() {
        if (words_.empty())
            return false;
        while (at_ < words_.size())
            if (!Remaster() && !Reissue() && !BonusTrack() && !Edition() && !VersionOf() && !Year())
                return false;
        return true;
    }

private:
    bool Is(std::size_t i, std::initializer_list<const char16_t*> choices) const {
        if (i >= words_.size())
            return false;
        for (const char16_t* choice : choices)
            if (words_[i] == QStringView(choice))
                return true;
        return false;
    }
    bool YearAt(std::size_t i) const { return i < words_.size() && IsYear(words_[i]); }
    bool Take(std::size_t end) {
        at_ = end;
        return true;
    }

    /// [year] [digitally] remaster(ed) [year] [version]
    bool Remaster() {
        std::size_t i = at_;
        if (YearAt(i))
            ++i;
        if (Is(i, {u"digitally", u"digital"}))
            ++i;
        if (!Is(i, {u"remaster", u"remastered"}))
            return false;
        ++i;
        if (YearAt(i))
            ++i;
        if (Is(i, {u"version"}))
            ++i;
        return Take(i);
    }
    /// [year] reissue [year]
    bool Reissue() {
        std::size_t i = at_;
        if (YearAt(i))
            ++i;
        if (!Is(i, {u"reissue", u"reissued"}))
            return false;
        ++i;
        if (YearAt(i))
            ++i;
        return Take(i);
    }
    bool BonusTrack() {
        if (!Is(at_, {u"bonus"}) || !Is(at_ + 1, {u"track"}))
            return false;
        return Take(at_ + 2);
    }
    /// [ordinal or year] deluxe / expanded / anniversary ... edition [year]
    bool Edition() {
        std::size_t i = at_;
        if (i < words_.size() && (IsOrdinal(words_[i]) || IsYear(words_[i])))
            ++i;
        const std::size_t kinds = i;
        while (Is(i, {u"deluxe", u"expanded", u"anniversary"}))
            ++i;
        if (i == kinds || !Is(i, {u"edition"}))
            return false;
        ++i;
        if (YearAt(i))
            ++i;
        return Take(i);
    }
    /// album / single / LP version; explicit, clean, mono, stereo, with or without "version"
    bool VersionOf() {
        if (Is(at_, {u"album", u"single", u"lp"}))
            return Is(at_ + 1, {u"version"}) && Take(at_ + 2);
        if (!Is(at_, {u"explicit", u"clean", u"mono", u"stereo"}))
            return false;
        return Take(at_ + (Is(at_ + 1, {u"version"}) ? 2 : 1));
    }
    bool Year() { return YearAt(at_) && Take(at_ + 1); }

    const TWords& words_;
    std::size_t at_ = 0;
};

bool IsReleaseNote(QStringView text) {
    TWords words;
    return SplitNoteWords(text, words) && TNoteReader(words).OnlyReleaseWords();
}

/// The length of the featuring word at `at` ("feat.", "ft.", "featuring"), 0 when
/// there is none; it must start a word.
qsizetype FeaturingWordAt(QStringView text, qsizetype at) {
    if (at > 0 && text[at - 1] != u' ')
        return 0;
    const QStringView rest = text.mid(at);
    for (const QStringView word : {QStringView(u"feat."), QStringView(u"ft.")})
        if (rest.startsWith(word, Qt::CaseInsensitive))
            return word.size();
    const QStringView featuring(u"featuring");
    if (rest.startsWith(featuring, Qt::CaseInsensitive) &&
        (rest.size() == featuring.size() || rest[featuring.size()] == u' '))
        return featuring.size();
    return 0;
}

bool StartsWithFeaturing(QStringView text) {
    return FeaturingWordAt(text.trimmed(), 0) > 0;
}

/// The text without [begin, end): the spaces on either side of the cut become one
/// space between what stays, or none at either end.
QString Cut(const QString& text, qsizetype begin, qsizetype end) {
    while (begin > 0 && text[begin - 1] == u' ')
        --begin;
    while (end < text.size() && text[end] == u' ')
        ++end;
    if (begin == 0 || end == text.size())
        return text.left(begin) + text.mid(end);
    return text.left(begin) + u' ' + text.mid(end);
}

struct TBracketed {
    qsizetype Open = 0;
    qsizetype Close = 0;
};

/// The outermost bracketed parts, "(...)" and "[...]", that are closed.
std::vector<TBracketed> OutermostBrackets(const QString& text) {
    std::vector<TBracketed> parts;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar open = text[i];
        if (open != u'(' && open != u'[')
            continue;
        const QChar close = open == u'(' ? u')' : u']';
        int depth = 0;
        qsizetype j = i;
        for (; j < text.size(); ++j) {
            if (text[j] == open)
                ++depth;
            else if (text[j] == close && --depth == 0)
                break;
        }
        if (j == text.size())
            continue;
        parts.push_back({i, j});
        i = j;
    }
    return parts;
}

/// Takes out the bracketed parts the test names, the last first so that the
/// earlier positions stay valid.
template <typename TTest> QString CutBrackets(QString text, TTest names) {
    const std::vector<TBracketed> parts = OutermostBrackets(text);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        const QStringView inside =
            QStringView(text).mid(part->Open + 1, part->Close - part->Open - 1);
        if (names(inside))
            text = Cut(text, part->Open, part->Close + 1);
    }
    return text;
}

/// Takes out a featuring word outside brackets and what follows it, up to the next
/// bracket or " - ".
QString CutFeaturing(QString text) {
    for (qsizetype at = 0; at < text.size(); ++at) {
        if (FeaturingWordAt(text, at) == 0)
            continue;
        qsizetype end = at;
        while (end < text.size() && text[end] != u'(' && text[end] != u'[' &&
               !QStringView(text).mid(end).startsWith(u" - "))
            ++end;
        return Cut(text, at, end);
    }
    return text;
}

/// Whether the text may hold something to take out at all: most names do not.
bool MayHoldNotes(const QString& text) {
    for (const QChar c : text)
        if (c == u'(' || c == u'[' || c == u'-' || c == u'f' || c == u'F')
            return true;
    return false;
}

QString UnlessEmpty(const QString& stripped, const QString& original) {
    return stripped.trimmed().isEmpty() ? original : stripped;
}

} // namespace

QString StripVersionNotes(const QString& name) {
    if (!MayHoldNotes(name))
        return name;
    QString text = CutBrackets(name, [](QStringView inside) {
        return IsReleaseNote(inside) || StartsWithFeaturing(inside);
    });
    // Trailing parts after " - ", the last first: "Song - Live - 2009 Remaster" keeps "Live".
    for (qsizetype dash = text.lastIndexOf(u" - "); dash > 0; dash = text.lastIndexOf(u" - ")) {
        const QStringView part = QStringView(text).mid(dash + 3);
        if (!IsReleaseNote(part) && !StartsWithFeaturing(part))
            break;
        text = Cut(text, dash, text.size());
    }
    text = CutFeaturing(text);
    return UnlessEmpty(text, name);
}

QString StripFeaturedArtists(const QString& artist) {
    if (!MayHoldNotes(artist))
        return artist;
    const QString text = CutFeaturing(CutBrackets(artist, StartsWithFeaturing));
    return UnlessEmpty(text, artist);
}
