#include "search/Collation.h"

#include "util/TextCase.h"

QLocale TTextCollator::DefaultLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English);
    return system;
}

TTextCollator::TTextCollator() : TTextCollator(DefaultLocale()) {}

TTextCollator::TTextCollator(const QLocale& locale) : collator_(locale) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(false);
    collator_.setIgnorePunctuation(false);
}

int TTextCollator::Compare(const QString& a, const QString& b) const {
    const int result = collator_.compare(LowerText(a), LowerText(b));
    return (result > 0) - (result < 0);
}

QCollatorSortKey TTextCollator::SortKey(const QString& text) const {
    return collator_.sortKey(LowerText(text));
}
