#include "scripting/ScriptNesting.h"

#include <array>
#include <cstddef>

namespace Corvel::AngelScriptEngine {

namespace {

bool IsIdentifierStart(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsIdentifierPart(char c)
{
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}

// A statement that holds a statement; "else" goes on the chain of its "if" and adds none.
bool IsStatementKeyword(std::string_view word)
{
    return word == "if" || word == "for" || word == "while" || word == "do";
}

// Walks the text token by token, keeping for each open bracket the levels its contents add: the
// statements held by statements in the chain under way (which goes on past a statement's end only
// into an "else"), and the operators chained in the expression under way (which ends at ',' or
// ';', where the compiler goes on in a loop).
class CNestingScan {
public:
    explicit CNestingScan(std::string_view text) : m_text(text) {}

    SScriptNestingExcess Run()
    {
        while (m_at < m_text.size() && !m_excess.found)
            Step();
        return m_excess;
    }

private:
    struct SLevel {
        int statements = 0;
        int operators = 0;
        bool statementEnded = false;
    };

    char At(std::size_t offset = 0) const { return m_at + offset < m_text.size() ? m_text[m_at + offset] : '\0'; }

    void Advance()
    {
        if (At() == '\n') {
            ++m_line;
            m_lineStart = m_at + 1;
        }
        ++m_at;
    }

    void Step()
    {
        const char c = At();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            Advance();
        } else if (c == '/' && At(1) == '/') {
            while (m_at < m_text.size() && At() != '\n')
                Advance();
        } else if (c == '/' && At(1) == '*') {
            Advance();
            Advance();
            while (m_at < m_text.size() && !(At() == '*' && At(1) == '/'))
                Advance();
            Advance();
            Advance();
        } else if (c == '"' && At(1) == '"' && At(2) == '"') {
            Token(false);
            for (int i = 0; i < 3; ++i)
                Advance();
            while (m_at < m_text.size() && !(At() == '"' && At(1) == '"' && At(2) == '"'))
                Advance();
            for (int i = 0; i < 3; ++i)
                Advance();
        } else if (c == '"' || c == '\'') {
            Token(false);
            Advance();
            while (m_at < m_text.size() && At() != c && At() != '\n') {
                if (At() == '\\')
                    Advance();
                Advance();
            }
            Advance();
        } else if (IsIdentifierStart(c)) {
            const std::size_t start = m_at;
            while (IsIdentifierPart(At()))
                Advance();
            const std::string_view word = m_text.substr(start, m_at - start);
            Token(word == "else");
            if (IsStatementKeyword(word))
                AddLevel(Current().statements);
        } else if (c >= '0' && c <= '9') {
            Token(false);
            while (IsIdentifierPart(At()) || At() == '.')
                Advance();
        } else {
            Punctuation(c);
            Advance();
        }
    }

    // Any token: one after a statement's end other than "else" ends the chain of statements.
    void Token(bool isElse)
    {
        SLevel& level = Current();
        if (!level.statementEnded)
            return;
        level.statementEnded = false;
        if (!isElse) {
            m_nesting -= level.statements;
            level.statements = 0;
        }
    }

    void Punctuation(char c)
    {
        Token(false);
        SLevel& level = Current();
        switch (c) {
        case '(':
        case '[':
        case '{':
            if (c == '{')
                EndExpression(level);
            Open();
            break;
        case ')':
        case ']':
        case '}':
            Close(c == '}');
            break;
        case ';':
            EndExpression(level);
            level.statementEnded = true;
            break;
        case ',':
            EndExpression(level);
            break;
        case '?':
            AddLevel(level.operators);
            break;
        case '=': {
            // An assignment, plain or compound, not a comparison.
            const char before = m_at > 0 ? m_text[m_at - 1] : '\0';
            if (At(1) != '=' && before != '=' && before != '!' && before != '<' && before != '>')
                AddLevel(level.operators);
            break;
        }
        default:
            break;
        }
    }

    void EndExpression(SLevel& level)
    {
        m_nesting -= level.operators;
        level.operators = 0;
    }

    void AddLevel(int& count)
    {
        ++count;
        ++m_nesting;
        if (m_nesting > kMaxScriptNesting)
            Report(false);
    }

    void Open()
    {
        if (m_depth + 1 >= static_cast<int>(m_levels.size())) {
            Report(true);
            return;
        }
        ++m_depth;
        m_levels[static_cast<std::size_t>(m_depth)] = SLevel();
        AddLevel(m_bracketLevels);
    }

    // A stray closing bracket is the compiler's to report.
    void Close(bool block)
    {
        if (m_depth == 0)
            return;
        SLevel& inner = Current();
        m_nesting -= inner.statements + inner.operators + 1;
        --m_bracketLevels;
        --m_depth;
        // A block is a statement that ended.
        if (block)
            Current().statementEnded = true;
    }

    void Report(bool brackets)
    {
        if (m_excess.found)
            return;
        m_excess.found = true;
        m_excess.line = m_line;
        m_excess.column = static_cast<int>(m_at - m_lineStart) + 1;
        m_excess.brackets = brackets;
    }

    SLevel& Current() { return m_levels[static_cast<std::size_t>(m_depth)]; }

    std::string_view m_text;
    std::size_t m_at = 0;
    std::size_t m_lineStart = 0;
    int m_line = 1;
    int m_depth = 0;
    int m_bracketLevels = 0;
    int m_nesting = 0;
    std::array<SLevel, kMaxScriptBracketDepth + 1> m_levels{};
    SScriptNestingExcess m_excess;
};

} // namespace

SScriptNestingExcess FindScriptNestingExcess(std::string_view text)
{
    return CNestingScan(text).Run();
}

} // namespace Corvel::AngelScriptEngine
