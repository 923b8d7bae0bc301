#include "search/Collation.h"

#include "util/TextCase.h"

#include <unicode/ucol.h>

#include <QByteArray>
#include <QStringView>

#include <cstdint>

QLocale TTextCollator::DefaultLocale() {
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::English);
    return system;
}

void TTextCollator::TCloseCollator::operator()(UCollator* collator) const {
    ucol_close(collator);
}

TTextCollator::TTextCollator() : TTextCollator(DefaultLocale()) {}

TTextCollator::TTextCollator(const QLocale& locale)
    : collator_(locale), isC_(locale.language() == QLocale::C) {
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
    collator_.setNumericMode(false);
    collator_.setIgnorePunctuation(false);
}

TTextCollator::~TTextCollator() = default;

UCollator* TTextCollator::Icu() const {
    if (icuOpened_)
        return icu_.get();
    icuOpened_ = true;
    // QCollator keeps its ICU collator to itself: this one is opened as it opens
    // its own (the locale's BCP 47 name with underscores, then the same four
    // settings), so that the keys' bytes are the ones its sort keys hold. Opened
    // on first use, as QCollator does, so that its data is not held while the
    // library loads.
    if (isC_)
        return nullptr;
    const QByteArray name = collator_.locale().bcp47Name().toLatin1().replace('-', '_');
    UErrorCode status = U_ZERO_ERROR;
    icu_.reset(ucol_open(name.constData(), &status));
    if (U_FAILURE(status)) {
        icu_.reset();
        return nullptr;
    }
    ucol_setAttribute(icu_.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(icu_.get(), UCOL_STRENGTH, UCOL_SECONDARY, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(icu_.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(icu_.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return icu_.get();
}

int TTextCollator::Compare(const QString& a, const QString& b) const {
    const int result = collator_.compare(LowerText(a), LowerText(b));
    return (result > 0) - (result < 0);
}

QCollatorSortKey TTextCollator::SortKey(const QString& text) const {
    return collator_.sortKey(LowerText(text));
}

void TTextCollator::AppendSortKeyOfLowerText(const char16_t* lower, qsizetype size,
                                             std::vector<char>& keys) const {
    if (isC_) {
        // QCollator's key for the C locale is the text's UTF-8.
        const QByteArray utf8 = QStringView(lower, size).toUtf8();
        keys.insert(keys.end(), utf8.begin(), utf8.end());
        keys.push_back('\0');
        return;
    }
    UCollator* const icu = Icu();
    if (!icu) {
        // QCollator's key when ICU could not open the locale: empty, all equal.
        keys.push_back('\0');
        return;
    }
    // ICU takes 32-bit lengths, as QCollator passes them (truncated).
    const auto length = static_cast<std::int32_t>(size);
    if (key_.size() < 16)
        key_.resize(16);
    auto made =
        ucol_getSortKey(icu, lower, length, key_.data(), static_cast<std::int32_t>(key_.size()));
    if (made > static_cast<std::int32_t>(key_.size())) {
        key_.resize(static_cast<std::size_t>(made));
        made = ucol_getSortKey(icu, lower, length, key_.data(),
                               static_cast<std::int32_t>(key_.size()));
    }
    // The key ends in its own zero byte; a failure makes an empty key, as in QCollator.
    if (made <= 0 || key_[static_cast<std::size_t>(made) - 1] != 0) {
        keys.push_back('\0');
        return;
    }
    keys.insert(keys.end(), key_.begin(), key_.begin() + made);
}
