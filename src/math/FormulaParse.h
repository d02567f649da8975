#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Corvel::Math
{
    // Token types of the formula language, as numbered by the grammar's vocabulary.
    enum class EFormulaToken : int
    {
        Invalid = 0,
        Param = 4,
        Negate = 5,
        String = 6,
        Or = 7,
        And = 8,
        Equals = 9,
        NotEquals = 10,
        Lth = 11,
        LtEq = 12,
        Gt = 13,
        GtEq = 14,
        Plus = 15,
        Minus = 16,
        Mult = 17,
        Div = 18,
        Mod = 19,
        Pow = 20,
        Not = 21,
        Integer = 22,
        Float = 23,
        DateTime = 24,
        Boolean = 25,
        Ident = 26,
        WhiteSpace = 30,
        OpenParenthesis = 31,
        CloseParenthesis = 32,
        Comma = 33
    };

    // A read-only view of one node of a parse tree; valid while its CFormulaParse lives.
    class CFormulaNode
    {
    public:
        CFormulaNode() = default;
        explicit CFormulaNode(void* node) : m_node(node) {}

        bool IsNull() const { return m_node == nullptr; }
        EFormulaToken GetType() const;
        // The node's text ("" when it has none); owned by the parse.
        const char* GetText() const;
        unsigned GetChildCount() const;
        CFormulaNode GetChild(unsigned index) const;

    private:
        void* m_node = nullptr;
    };

    // One parse of a formula text: lexer, token stream, parser and tree live as long as this object.
    // Syntax errors are collected here, never printed.
    class CFormulaParse
    {
    public:
        // Bounds that keep the recursive parser and the recursive function trees off the stack's end.
        static constexpr unsigned kMaxNesting = 64;
        static constexpr unsigned kMaxTreeDepth = 500;
        static constexpr size_t kMaxTextLength = 1u << 24;
        static constexpr size_t kMaxMessages = 16;

        explicit CFormulaParse(const char* text);
        ~CFormulaParse();
        CFormulaParse(const CFormulaParse&) = delete;
        CFormulaParse& operator=(const CFormulaParse&) = delete;

        // True when the text parsed without a syntax error and within the bounds above.
        bool Succeeded() const { return m_succeeded; }
        // Syntax errors counted by the parser (lexical errors are not counted, as the language says).
        int GetErrorCount() const { return m_errorCount; }
        // The tree's root; null unless Succeeded.
        CFormulaNode GetTree() const { return m_succeeded ? m_root : CFormulaNode(); }
        // The first messages of the lexer and the parser, "line:column message".
        const std::vector<std::string>& GetMessages() const { return m_messages; }

        // Called by the recognizers' error display.
        void AddMessage(std::string message);

    private:
        struct SRuntime;
        std::unique_ptr<SRuntime> m_runtime;
        CFormulaNode m_root;
        std::vector<std::string> m_messages;
        int m_errorCount = 0;
        bool m_succeeded = false;
    };
}
