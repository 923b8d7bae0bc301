#pragma once

#include <QCollator>
#include <QCollatorSortKey>
#include <QLocale>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

struct UCollator;

/// Orders texts the way the user's locale does, ignoring case: both texts are
/// lower-cased first. Used only for sorting, never for deciding a match; by one
/// thread at a time.
class TTextCollator {
public:
    /// The system locale, or ICU's root order when the system locale is C or POSIX
    /// (Qt would then compare raw code points).
    TTextCollator();
    explicit TTextCollator(const QLocale& locale);
    TTextCollator(const TTextCollator&) = delete;
    TTextCollator& operator=(const TTextCollator&) = delete;
    ~TTextCollator();

    /// -1, 0 or +1.
    int Compare(const QString& a, const QString& b) const;
    /// A key whose comparison gives the same order as Compare, for sorts that
    /// compare many times.
    QCollatorSortKey SortKey(const QString& text) const;
    /// The bytes of the key SortKey makes for a text LowerText has made already,
    /// with a zero byte after them, appended to keys: a sort of many texts holds
    /// them in one buffer instead of one key object each. Keys compare with
    /// CompareSortKeys.
    void AppendSortKeyOfLowerText(const char16_t* lower, qsizetype size,
                                  std::vector<char>& keys) const;
    /// Negative, zero or positive as the key at a orders before, with or after the
    /// key at b, as QCollatorSortKey::compare orders them.
    static int CompareSortKeys(const char* a, const char* b) { return std::strcmp(a, b); }

    QLocale Locale() const { return collator_.locale(); }

    /// The locale a default collator uses.
    static QLocale DefaultLocale();

private:
    struct TCloseCollator {
        void operator()(UCollator* collator) const;
    };

    /// The collator QCollator opens, with its settings, for the raw key bytes;
    /// null for the C locale or when ICU cannot open the locale.
    UCollator* Icu() const;

    QCollator collator_;
    const bool isC_;
    mutable std::unique_ptr<UCollator, TCloseCollator> icu_;
    mutable bool icuOpened_ = false;
    /// The key the last text made: its room is kept from one text to the next.
    mutable std::vector<unsigned char> key_;
};
