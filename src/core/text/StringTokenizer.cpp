/*
 * Walks the tokens of a string in either direction by moving one position from separator to
 * separator and putting the text between into the tokenizer itself. A walk begins with First or
 * Last; Next and Previous rely on the position and direction these leave behind. The ends of the
 * string act as separators at -1 and at the length, so a step outward from either end finishes the
 * walk.
 */
#include "core/text/StringTokenizer.h"

namespace Corvel::Core {

CStringTokenizer::CStringTokenizer(const CCharString& source, char separator)
    : m_source(source), m_separator(separator)
{
}

void CStringTokenizer::First()
{
    if (m_source.GetLength() == 0) {
        Finish();
        return;
    }
    m_direction = 1;
    m_done = false;
    m_position = -1;
    StepForward();
}

void CStringTokenizer::Last()
{
    if (m_source.GetLength() == 0) {
        Finish();
        return;
    }
    m_direction = -1;
    m_done = false;
    m_position = m_source.GetLength();
    StepBackward();
}

void CStringTokenizer::Next()
{
    if (m_done)
        return;
    if (m_direction == -1) {
        // The position is at the current token's near end: step over the token itself first.
        m_direction = 1;
        StepForward();
        if (m_done)
            return;
    }
    m_direction = 1;
    StepForward();
}

void CStringTokenizer::Previous()
{
    if (m_done)
        return;
    // After forward travel the position is behind the current token, so the first step only reads
    // that token again. In "a,b" with "b" current the position goes from 3 to 1 to -1, which gives
    // "a".
    if (m_direction == 1) {
        m_direction = -1;
        StepBackward();
        if (m_done)
            return;
    }
    m_direction = -1;
    StepBackward();
}

void CStringTokenizer::Stop()
{
    Finish();
}

void CStringTokenizer::StepForward()
{
    const int length = m_source.GetLength();
    if (m_position >= length) {
        Finish();
        return;
    }
    const char* text = m_source.GetString();
    int end = m_position + 1;
    while (end < length && text[end] != m_separator)
        ++end;
    Clear(false);
    Append(text + m_position + 1, end - m_position - 1, false);
    m_position = end;
}

void CStringTokenizer::StepBackward()
{
    if (m_position < 0) {
        Finish();
        return;
    }
    const int length = m_source.GetLength();
    const int position = m_position < length ? m_position : length;
    const char* text = m_source.GetString();
    int start = position - 1;
    while (start >= 0 && text[start] != m_separator)
        --start;
    Clear(false);
    Append(text + start + 1, position - start - 1, false);
    m_position = start;
}

void CStringTokenizer::Finish()
{
    Clear(false);
    m_done = true;
    m_position = m_source.GetLength() + 1;
    m_direction = 0;
}

} // namespace Corvel::Core
