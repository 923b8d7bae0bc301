/*
 * Keeps the current number only as the text of the line edit. Value parses that text each time it
 * is asked, and stepping and the enabling of the arrows start from what it returns. Typing is
 * checked by character, not by range, so the range is enforced later, by a step or when the focus
 * leaves.
 */
#include "app/SpinEdit.h"

#include <QLineEdit>
#include <QLocale>

#include <algorithm>

TSpinEdit::TSpinEdit(int minValue, int maxValue, QWidget* parent)
    : QAbstractSpinBox(parent), minValue_(minValue), maxValue_(maxValue) {
    setAccelerated(false);
    setKeyboardTracking(true);
    lineEdit()->setText(QString::number(minValue_));
    // textChanged also fires for text set by code, so SetValue and the arrows emit Changed as
    // typing does.
    connect(lineEdit(), &QLineEdit::textChanged, this, &TSpinEdit::Changed);
}

int TSpinEdit::Value() const {
    bool ok = false;
    const int value = text().toInt(&ok);
    return ok ? value : minValue_;
}

void TSpinEdit::SetValue(int value) {
    lineEdit()->setText(QString::number(value));
}

void TSpinEdit::ClampToRange() {
    bool ok = false;
    const int value = text().toInt(&ok);
    if (ok && (value < minValue_ || value > maxValue_))
        SetValue(std::clamp(value, minValue_, maxValue_));
}

void TSpinEdit::stepBy(int steps) {
    // With a range of 1 to 100, a typed 250 stepped down gives 249, then 100.
    SetValue(std::clamp(Value() + steps, minValue_, maxValue_));
    selectAll();
}

QValidator::State TSpinEdit::validate(QString& input, int&) const {
    const QString separator = locale().decimalPoint();
    for (const QChar c : input) {
        if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-') &&
            !separator.contains(c))
            return QValidator::Invalid;
    }
    return QValidator::Acceptable;
}

QSize TSpinEdit::sizeHint() const {
    // Room for three digits whatever the font; the arrows come on top.
    QSize hint = QAbstractSpinBox::sizeHint();
    hint.setWidth(std::max(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("1000")) +
                                             fontMetrics().height() * 2));
    return hint;
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const {
    if (isReadOnly() || !isEnabled())
        return StepNone;
    StepEnabled enabled = StepNone;
    const int value = Value();
    if (value < maxValue_)
        enabled |= StepUpEnabled;
    if (value > minValue_)
        enabled |= StepDownEnabled;
    return enabled;
}

void TSpinEdit::focusOutEvent(QFocusEvent* event) {
    // Clamping comes first because the base class emits editingFinished, whose listeners then read
    // a value in range.
    ClampToRange();
    QAbstractSpinBox::focusOutEvent(event);
}
