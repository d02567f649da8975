#pragma once

// Shortening of labels to a number of characters while keeping them readable: blanks go first,
// then punctuation, vowels, doubled letters and lowercase letters, from the end of the text; the
// end is cut only as a last resort. Bytes are characters; only ASCII is classified.

#include "core/text/CharString.h"

#include <string>
#include <vector>

namespace Corvel::Core {

// At most maxLength characters (none when maxLength <= 0); a text shorter than maxLength comes
// back unchanged.
CCharString AbbreviateText(const CCharString& text, int maxLength, bool removePunctuation);

// The stages. Each Remove... works on one word from its end and returns the budget left (the
// number of characters still to remove); it removes nothing once the budget is 0.
namespace Abbreviation {

bool IsRemovableCharacter(char c, bool removePunctuation);
int RemovePunctuation(std::string& word, int budget);
int RemoveVowels(std::string& word, int budget);
int RemoveDoubledLetters(std::string& word, int budget, bool removePunctuation);
int RemoveLowercase(std::string& word, int budget, bool removePunctuation);
// Drops the last (length - maxLength) blanks of text.
std::string RemoveSpaces(const std::string& text, int maxLength);
// The non-empty pieces between blanks.
std::vector<std::string> SplitWords(const std::string& text);

} // namespace Abbreviation

} // namespace Corvel::Core
