#pragma once

#include <QAbstractSpinBox>

/// An integer spin edit whose value is the number written in it: typing takes
/// digits, signs and the decimal separator, so a value outside the range can stand
/// in the edit until it loses the focus, when it is pulled to the nearer bound.
/// The arrows and the Up and Down keys step by 1 within the range.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT

public:
    TSpinEdit(int minValue, int maxValue, QWidget* parent = nullptr);

    /// The number written in the edit; text that is not a whole number reads as the minimum.
    int Value() const;
    void SetValue(int value);
    /// Pulls a written number outside the range to the nearer bound; other text stays.
    void ClampToRange();

    void stepBy(int steps) override;
    QValidator::State validate(QString& input, int& pos) const override;
    QSize sizeHint() const override;

signals:
    /// The text changed, by typing, stepping or SetValue.
    void Changed();

protected:
    StepEnabled stepEnabled() const override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int minValue_;
    int maxValue_;
};
