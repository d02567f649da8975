/*
 * Shortens a text by working out how many characters must go and spending that number as a budget.
 * AbbreviateText first checks whether dropping blanks is enough; if not, it drops them all and
 * passes the words through the stages, each taking the budget the one before left. A stage runs
 * over the whole text, last word first, before the next one starts. What then remains of the
 * budget is cut from the end of the joined words.
 */
#include "core/text/TextAbbreviation.h"

namespace Corvel::Core {

namespace Abbreviation {

namespace {

bool IsLowercase(char c)
{
    return c >= 'a' && c <= 'z';
}

// Only lowercase vowels match, so capitals stay; y counts as a vowel.
bool IsVowel(char c)
{
    switch (c) {
    case 'a':
    case 'e':
    case 'i':
    case 'o':
    case 'u':
    case 'y':
        return true;
    default:
        return false;
    }
}

// Printable ASCII that is neither a letter, a digit nor a blank; independent of the locale.
bool IsPunctuation(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}

bool IsParenthesis(char c)
{
    return c == '(' || c == ')';
}

} // namespace

// Capitals, digits, blanks, parentheses and bytes outside ASCII are never removable.
bool IsRemovableCharacter(char c, bool removePunctuation)
{
    return IsLowercase(c) || (removePunctuation && IsPunctuation(c) && !IsParenthesis(c));
}

// Unlike the later stages, this one may take the first character too, so a word made of
// punctuation can end up empty.
int RemovePunctuation(std::string& word, int budget)
{
    for (int i = static_cast<int>(word.size()) - 1; i >= 0 && budget > 0; --i) {
        if (IsPunctuation(word[i]) && !IsParenthesis(word[i])) {
            word.erase(static_cast<std::size_t>(i), 1);
            --budget;
        }
    }
    return budget;
}

int RemoveVowels(std::string& word, int budget)
{
    for (int i = static_cast<int>(word.size()) - 1; i >= 1 && budget > 0; --i) {
        if (IsVowel(word[i])) {
            word.erase(static_cast<std::size_t>(i), 1);
            --budget;
        }
    }
    return budget;
}

// Takes the later of two equal neighbours, so "mmm" becomes "m". Pairs that vowel removal has
// created count too: given enough budget, "Minimum" arrives as "Mnmm" and leaves as "Mnm".
int RemoveDoubledLetters(std::string& word, int budget, bool removePunctuation)
{
    const std::string found = word; // pairs are judged on the word as the pass found it
    for (int i = static_cast<int>(found.size()) - 1; i >= 1 && budget > 0; --i) {
        if (found[i] == found[i - 1] && IsRemovableCharacter(found[i], removePunctuation)) {
            word.erase(static_cast<std::size_t>(i), 1); // positions below i have not moved
            --budget;
        }
    }
    return budget;
}

int RemoveLowercase(std::string& word, int budget, bool removePunctuation)
{
    const int length = static_cast<int>(word.size());
    if (length < 2)
        return budget; // the first character always stays
    // The last character is spared until the inside has nothing more to give: "Strt" becomes "St"
    // with a budget of 2 and "S" with 3.
    for (int i = length - 2; i >= 1 && budget > 0; --i) {
        if (IsRemovableCharacter(word[i], removePunctuation)) {
            word.erase(static_cast<std::size_t>(i), 1);
            --budget;
        }
    }
    if (budget > 0 && IsRemovableCharacter(word.back(), removePunctuation)) {
        word.pop_back();
        --budget;
    }
    return budget;
}

std::string RemoveSpaces(const std::string& text, int maxLength)
{
    // Each blank starts a new piece, even an empty one, so runs of blanks survive the rebuild
    // below.
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == ' ')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    long long toDrop = static_cast<long long>(text.size()) - maxLength;
    std::string result = pieces.back();
    // Rebuilds from the right, so the blanks dropped are the last ones: "a b c" with a maxLength
    // of 4 gives "a bc".
    for (int i = static_cast<int>(pieces.size()) - 2; i >= 0; --i) {
        if (toDrop > 0)
            --toDrop;
        else
            result.insert(0, 1, ' ');
        result.insert(0, pieces[static_cast<std::size_t>(i)]);
    }
    return result;
}

std::vector<std::string> SplitWords(const std::string& text)
{
    std::vector<std::string> words;
    std::string current;
    for (char c : text) {
        if (c != ' ') {
            current += c;
        } else if (!current.empty()) {
            words.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        words.push_back(current);
    return words;
}

} // namespace Abbreviation

namespace {

// Runs one stage over the words from the last to the first until the budget is used.
template <class Stage>
int RunStage(std::vector<std::string>& words, int budget, Stage stage)
{
    for (auto word = words.rbegin(); word != words.rend() && budget > 0; ++word)
        budget = stage(*word, budget);
    return budget;
}

} // namespace

CCharString AbbreviateText(const CCharString& text, int maxLength, bool removePunctuation)
{
    using namespace Abbreviation;
    if (maxLength <= 0)
        return CCharString();
    const std::string source(text.GetString(), static_cast<std::size_t>(text.GetLength()));
    const int length = text.GetLength();
    if (length < maxLength)
        return text;

    int blanks = 0;
    for (char c : source)
        blanks += c == ' ';
    // Characters still over the limit once every blank is gone. "Main Street" at 6 gives 11 - 6 -
    // 1 = 4, and four vowels go from the right, leaving "MnStrt".
    int budget = length - maxLength - blanks;
    if (budget <= 0)
        return CCharString(RemoveSpaces(source, maxLength).c_str());

    std::vector<std::string> words = SplitWords(source);
    if (removePunctuation)
        budget = RunStage(words, budget, [](std::string& w, int b) { return RemovePunctuation(w, b); });
    budget = RunStage(words, budget, [](std::string& w, int b) { return RemoveVowels(w, b); });
    budget = RunStage(words, budget, [removePunctuation](std::string& w, int b) {
        return RemoveDoubledLetters(w, b, removePunctuation);
    });
    budget = RunStage(words, budget, [removePunctuation](std::string& w, int b) {
        return RemoveLowercase(w, b, removePunctuation);
    });

    std::string joined;
    for (const std::string& word : words)
        joined += word;
    // The joined length is maxLength plus the remaining budget here, so the cut lands exactly on
    // maxLength: "ABCDEF" at 4 keeps "ABCD".
    if (budget > 0)
        joined.resize(joined.size() > static_cast<std::size_t>(budget) ? joined.size() - budget : 0);
    return CCharString(joined.c_str());
}

} // namespace Corvel::Core
