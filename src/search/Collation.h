#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

/// Orders texts the way the user's locale does, ignoring case: both texts are
/// lower-cased first. Used only for sorting, never for deciding a match.
class TTextCollator {
public:
    /// The system locale, or ICU's root order when the system locale is C or POSIX
    /// (Qt would then compare raw code points).
    TTextCollator();
    explicit TTextCollator(const QLocale& locale);

    /// -1, 0 or +1.
    int Compare(const QString& a, const QString& b) const;
    /// A key whose comparison gives the same order as Compare, for sorts that
    /// compare many times.
    QCollatorSortKey SortKey(const QString& text) const;
    /// The same for a text LowerText has made already.
    QCollatorSortKey SortKeyOfLowerText(const QString& lower) const {
        return collator_.sortKey(lower);
    }

    QLocale Locale() const { return collator_.locale(); }

    /// The locale a default collator uses.
    static QLocale DefaultLocale();

private:
    QCollator collator_;
};
