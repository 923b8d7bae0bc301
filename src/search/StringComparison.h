#pragma once

#include <QString>
#include <QStringList>

// The letter-pair similarity of names. "Character" means one UTF-16 code unit
// throughout: classification never changes a length.

/// True for a code unit that counts as a letter (any script) or a decimal digit;
/// surrogate halves are neither.
bool IsWordChar(char16_t unit);

/// The letters, digits and U+0020 spaces of the text, in their given case and order.
QString WordCharsOnly(const QString& text);
/// Clears the list, then fills it with the pieces of the text between delimiters:
/// every delimiter ends a piece, so an empty text gives one empty piece.
void SplitText(QStringList& list, const QString& text, const QString& delimiter);
/// Appends the adjacent character pairs of each space-separated word of the text.
void LetterPairs(const QString& text, QStringList& list);
/// Dice coefficient over the letter pairs of two texts, from 0.0 to 1.0; 1.0 for
/// texts equal apart from case, 0.0 when neither has a pair.
double StringSimilarity(const QString& a, const QString& b);
