#pragma once

#include "core/text/CharString.h"

namespace Corvel::Core {

// Splits a string at one separator; the tokenizer itself is the current token. The source is not
// copied: it must outlive the tokenizer and stay unchanged while tokens are read.
// Adjacent separators give empty tokens; an empty source gives none.
class CStringTokenizer : public CCharString {
public:
    CStringTokenizer(const CCharString& source, char separator);
    CStringTokenizer(const CStringTokenizer&) = delete;
    CStringTokenizer& operator=(const CStringTokenizer&) = delete;

    void First();
    void Next();
    void Last();
    void Previous();
    void Stop();
    bool IsDone() const { return m_done; }

private:
    void StepForward();
    void StepBackward();
    void Finish();

    const CCharString& m_source;
    char m_separator;
    int m_position = 0; // the separator at the token's far end in the direction of travel
    int m_direction = 0; // 1 forward, -1 backward, 0 finished
    bool m_done = false;
};

} // namespace Corvel::Core
