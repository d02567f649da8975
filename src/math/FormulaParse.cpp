/*
 * Runs the ANTLR 3 lexer and parser over one formula text and keeps the resulting tree for
 * CFormulaNode views to read. The constructor takes a lexer and parser pair from a shared pool or
 * builds one, lexes the text, checks the parenthesis nesting, parses, and then checks the depth of
 * the tree. The error hook finds its CFormulaParse through the recognizer's userp, so that pointer
 * has to be set before the first token is read. Destroying the parse frees its tokens and gives
 * the pair back, after which nodes taken from it must not be used.
 */
#include "math/FormulaParse.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// The runtime and generated headers define many short macros: include them last.
#include <antlr3.h>

#include "FormulaLexer.h"
#include "FormulaParser.h"

// The generated headers define the token numbers as macros; keep them in step with the enum.
static_assert(PARAM == static_cast<int>(Corvel::Math::EFormulaToken::Param));
static_assert(NEGATE == static_cast<int>(Corvel::Math::EFormulaToken::Negate));
static_assert(STRING == static_cast<int>(Corvel::Math::EFormulaToken::String));
static_assert(OR == static_cast<int>(Corvel::Math::EFormulaToken::Or));
static_assert(AND == static_cast<int>(Corvel::Math::EFormulaToken::And));
static_assert(EQUALS == static_cast<int>(Corvel::Math::EFormulaToken::Equals));
static_assert(NOTEQUALS == static_cast<int>(Corvel::Math::EFormulaToken::NotEquals));
static_assert(LTH == static_cast<int>(Corvel::Math::EFormulaToken::Lth));
static_assert(LTEQ == static_cast<int>(Corvel::Math::EFormulaToken::LtEq));
static_assert(GT == static_cast<int>(Corvel::Math::EFormulaToken::Gt));
static_assert(GTEQ == static_cast<int>(Corvel::Math::EFormulaToken::GtEq));
static_assert(PLUS == static_cast<int>(Corvel::Math::EFormulaToken::Plus));
static_assert(MINUS == static_cast<int>(Corvel::Math::EFormulaToken::Minus));
static_assert(MULT == static_cast<int>(Corvel::Math::EFormulaToken::Mult));
static_assert(DIV == static_cast<int>(Corvel::Math::EFormulaToken::Div));
static_assert(MOD == static_cast<int>(Corvel::Math::EFormulaToken::Mod));
static_assert(POW == static_cast<int>(Corvel::Math::EFormulaToken::Pow));
static_assert(NOT == static_cast<int>(Corvel::Math::EFormulaToken::Not));
static_assert(INTEGER == static_cast<int>(Corvel::Math::EFormulaToken::Integer));
static_assert(FLOAT == static_cast<int>(Corvel::Math::EFormulaToken::Float));
static_assert(DATETIME == static_cast<int>(Corvel::Math::EFormulaToken::DateTime));
static_assert(BOOLEAN == static_cast<int>(Corvel::Math::EFormulaToken::Boolean));
static_assert(IDENT == static_cast<int>(Corvel::Math::EFormulaToken::Ident));
static_assert(WS == static_cast<int>(Corvel::Math::EFormulaToken::WhiteSpace));
// ANTLR makes up the names T__31 to T__33 for literals that the grammar leaves unnamed, so editing
// the grammar can shift them; the build then stops here instead of mixing up parentheses and
// commas.
static_assert(T__31 == static_cast<int>(Corvel::Math::EFormulaToken::OpenParenthesis));
static_assert(T__32 == static_cast<int>(Corvel::Math::EFormulaToken::CloseParenthesis));
static_assert(T__33 == static_cast<int>(Corvel::Math::EFormulaToken::Comma));

namespace Corvel::Math
{
    namespace
    {
        pANTLR3_BASE_TREE AsTree(void* node) { return static_cast<pANTLR3_BASE_TREE>(node); }

        // Replaces the runtime's display, which writes to stderr.
        void CollectRecognitionError(pANTLR3_BASE_RECOGNIZER recognizer, pANTLR3_UINT8*)
        {
            auto* parse = static_cast<CFormulaParse*>(recognizer->state->userp);
            const pANTLR3_EXCEPTION exception = recognizer->state->exception;
            if(parse == nullptr || exception == nullptr)
                return;
            std::string message = std::to_string(exception->line) + ":" + std::to_string(exception->charPositionInLine) + " ";
            message += exception->message != nullptr ? static_cast<const char*>(exception->message) : "syntax error";
            parse->AddMessage(std::move(message));
        }

        // Deepest '(' nesting among the tokens the parser will see: the parser recurses once per level.
        unsigned MaxNesting(pANTLR3_COMMON_TOKEN_STREAM tokens)
        {
            // Looking ahead consumes nothing, so the parser still starts at the first token. The
            // text is lexed here, which is why the lexer's userp and display hook must already be
            // in place.
            tokens->tstream->_LT(tokens->tstream, 1); // fills the token buffer
            const pANTLR3_VECTOR all = tokens->getTokens(tokens);
            if(all == nullptr)
                return 0;
            unsigned depth = 0;
            unsigned deepest = 0;
            for(ANTLR3_UINT32 i = 0; i < all->count; ++i)
            {
                const auto token = static_cast<pANTLR3_COMMON_TOKEN>(all->get(all, i));
                if(token == nullptr || token->getChannel(token) != ANTLR3_TOKEN_DEFAULT_CHANNEL)
                    continue;
                const ANTLR3_UINT32 type = token->getType(token);
                // For "((1)+(2))" depth runs 1, 2, 1, 2, 1, 0 and deepest ends at 2. A stray ")"
                // at depth 0 is skipped because the unsigned counter would wrap: ")(" gives 1.
                if(type == T__31)
                {
                    if(++depth > deepest)
                        deepest = depth;
                }
                else if(type == T__32 && depth > 0)
                    --depth;
            }
            return deepest;
        }

        // Depth of the tree without recursion; stops counting past limit.
        bool TreeDepthWithin(pANTLR3_BASE_TREE root, unsigned limit)
        {
            // Nodes still to visit wait in a vector on the heap, so even a tree far beyond the
            // limit cannot exhaust the call stack while it is being measured.
            struct SItem
            {
                pANTLR3_BASE_TREE node;
                unsigned depth;
            };
            std::vector<SItem> pending{{root, 1}};
            while(!pending.empty())
            {
                const SItem item = pending.back();
                pending.pop_back();
                // The root has depth 1: with a limit of 2 its children pass and the first
                // grandchild taken from the vector ends the walk.
                if(item.depth > limit)
                    return false;
                const ANTLR3_UINT32 count = item.node->getChildCount(item.node);
                for(ANTLR3_UINT32 i = 0; i < count; ++i)
                {
                    const auto child = static_cast<pANTLR3_BASE_TREE>(item.node->getChild(item.node, i));
                    if(child != nullptr)
                        pending.push_back({child, item.depth + 1});
                }
            }
            return true;
        }
    }

    // The cast is unchecked and relies on the assertions above. A type the enum does not list,
    // such as 27, comes through as that bare number, so a switch over the result needs a default.
    EFormulaToken CFormulaNode::GetType() const
    {
        if(m_node == nullptr)
            return EFormulaToken::Invalid;
        return static_cast<EFormulaToken>(AsTree(m_node)->getType(AsTree(m_node)));
    }

    // The result is never null, so callers can compare it without a check. The characters belong
    // to the runtime's string and go with the recognizers.
    const char* CFormulaNode::GetText() const
    {
        if(m_node == nullptr)
            return "";
        const pANTLR3_STRING text = AsTree(m_node)->getText(AsTree(m_node));
        if(text == nullptr || text->chars == nullptr)
            return "";
        return reinterpret_cast<const char*>(text->chars);
    }

    unsigned CFormulaNode::GetChildCount() const
    {
        if(m_node == nullptr)
            return 0;
        return AsTree(m_node)->getChildCount(AsTree(m_node));
    }

    CFormulaNode CFormulaNode::GetChild(unsigned index) const
    {
        // A null node has no children, so this test also keeps the null pointer from being
        // dereferenced below. Chained lookups on a malformed tree therefore end in a null node of
        // type Invalid.
        if(index >= GetChildCount())
            return CFormulaNode();
        return CFormulaNode(AsTree(m_node)->getChild(AsTree(m_node), index));
    }

    namespace
    {
        // A lexer and a parser with its tree adaptor. Their factories allocate pools of a thousand
        // tokens, trees and vectors up front (about a megabyte, whatever the text), so a pair is
        // handed from one parse to the next; what the parses leave in the pools goes when the pair
        // is retired.
        struct SRecognizers
        {
            // Every input the pair has read: the lexer's token source and the adaptor keep the
            // first one's string factory, and the recognizers may hold on to the last one.
            std::vector<pANTLR3_INPUT_STREAM> inputs;
            pFormulaLexer lexer = nullptr;
            pFormulaParser parser = nullptr;
            // Counts the parses that got as far as having a token stream and a parser;
            // CanServeAgain retires the pair by it.
            unsigned uses = 0;

            SRecognizers() = default;
            SRecognizers(const SRecognizers&) = delete;
            SRecognizers& operator=(const SRecognizers&) = delete;
            // The inputs are closed last because the lexer and the parser's adaptor still refer to
            // them while they are being freed. Either recognizer is null when its creation failed.
            ~SRecognizers()
            {
                if(parser != nullptr)
                    parser->free(parser);
                if(lexer != nullptr)
                    lexer->free(lexer);
                for(const pANTLR3_INPUT_STREAM input : inputs)
                    input->close(input);
            }

            // Still within the first pool of every factory and not used too often: the memory the
            // pair holds stays bounded.
            bool CanServeAgain() const
            {
                // The 64th counted parse is the last one: it leaves uses at 64 and the pair is
                // refused. This also limits the inputs, which pile up by one with each parse.
                constexpr unsigned kMaxUses = 64;
                if(uses >= kMaxUses || lexer == nullptr || parser == nullptr)
                    return false;
                const pANTLR3_TOKEN_FACTORY lexerTokens = lexer->pLexer->rec->state->tokFactory;
                const pANTLR3_TOKEN_FACTORY parserTokens = parser->pParser->rec->state->tokFactory;
                // thisPool is the index of the pool a factory is filling, so anything but 0 means
                // it has grown past its first. The parser may lack a token factory of its own, but
                // a missing factory among those below rules the pair out.
                if(parserTokens != nullptr && parserTokens->thisPool != 0)
                    return false;
                const pANTLR3_BASE_TREE_ADAPTOR adaptor = parser->adaptor;
                const auto* common = adaptor != nullptr ? static_cast<pANTLR3_COMMON_TREE_ADAPTOR>(adaptor->super) : nullptr;
                if(lexerTokens == nullptr || common == nullptr || common->arboretum == nullptr ||
                   adaptor->tokenFactory == nullptr || parser->vectors == nullptr)
                    return false;
                return lexerTokens->thisPool == 0 && adaptor->tokenFactory->thisPool == 0 && common->arboretum->thisPool == 0 &&
                       common->arboretum->vFactory->thisPool == 0 && parser->vectors->thisPool == 0;
            }

            // Reads input next, forgetting the errors of the last parse.
            void SetInput(pANTLR3_INPUT_STREAM input)
            {
                // From here on the pair owns the input and closes it in its destructor.
                inputs.push_back(input);
                ClearErrors();
                lexer->pLexer->setCharStream(lexer->pLexer, input);
                // The tokens the parser makes up while it recovers from an error.
                if(const pANTLR3_TOKEN_FACTORY made = parser->pParser->rec->state->tokFactory)
                    made->setInputStream(made, input);
            }

            void ClearErrors()
            {
                // The parser's errorCount decides whether a formula succeeded, so a count left
                // from the previous text would fail a correct one.
                for(const pANTLR3_BASE_RECOGNIZER recognizer : {lexer->pLexer->rec, parser->pParser->rec})
                {
                    // The exception is freed before its pointer is cleared; otherwise it would
                    // leak, or be freed again by the next call.
                    if(recognizer->state->exception != nullptr)
                        recognizer->state->exception->freeEx(recognizer->state->exception);
                    recognizer->state->exception = nullptr;
                    recognizer->state->error = ANTLR3_FALSE;
                    recognizer->state->errorCount = 0;
                }
            }
        };

        // Idle pairs for the next parses, whichever thread makes them.
        class CRecognizersPool
        {
        public:
            // Hands out the pair returned last, or null when none is idle and the caller has to
            // build one. Ownership leaves the pool with it, so two threads never work with the
            // same pair.
            std::unique_ptr<SRecognizers> Take()
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if(m_idle.empty())
                    return nullptr;
                std::unique_ptr<SRecognizers> taken = std::move(m_idle.back());
                m_idle.pop_back();
                return taken;
            }
            // Called as a parse goes: without memory to keep the pair, it is retired.
            void Give(std::unique_ptr<SRecognizers> recognizers) noexcept
            {
                // With three parses alive at once, the first two pairs returned are kept and the
                // third is freed. A pair that is not kept is destroyed with the parameter, after
                // the lock has been released.
                constexpr std::size_t kMaxIdle = 2;
                if(recognizers == nullptr || !recognizers->CanServeAgain())
                    return;
                std::lock_guard<std::mutex> lock(m_lock);
                // Reserving first confines the possible allocation failure to this block; the
                // push_back below then has room and cannot throw out of a noexcept function.
                if(m_idle.capacity() < kMaxIdle)
                {
                    try
                    {
                        m_idle.reserve(kMaxIdle);
                    }
                    catch(const std::bad_alloc&)
                    {
                        return;
                    }
                }
                if(m_idle.size() < kMaxIdle)
                    m_idle.push_back(std::move(recognizers));
            }

        private:
            std::mutex m_lock;
            std::vector<std::unique_ptr<SRecognizers>> m_idle;
        };

        CRecognizersPool& GetRecognizersPool()
        {
            // Built on the first call, and the language makes that initialization safe when
            // several threads arrive together.
            static CRecognizersPool pool;
            return pool;
        }
    }

    // This parse's tokens; the input and the tree stay with the recognizers.
    struct CFormulaParse::SRuntime
    {
        std::unique_ptr<SRecognizers> recognizers;
        pANTLR3_COMMON_TOKEN_STREAM tokens = nullptr;

        // The order matters: once given back, the pair may be taken by another thread at once, so
        // the token stream that reads from its lexer has to be gone before.
        ~SRuntime()
        {
            if(tokens != nullptr)
                tokens->free(tokens);
            GetRecognizersPool().Give(std::move(recognizers));
        }
    };

    CFormulaParse::CFormulaParse(const char* text) : m_runtime(std::make_unique<SRuntime>())
    {
        // Every early return leaves m_succeeded false, so GetTree gives a null node. A null text
        // fails without a message.
        if(text == nullptr)
            return;
        const size_t length = std::strlen(text);
        // A text of exactly 16777216 bytes is still accepted. The bound also makes the cast of
        // length to 32 bits lossless.
        if(length > kMaxTextLength)
        {
            AddMessage("formula too long");
            return;
        }

        auto* bytes = reinterpret_cast<pANTLR3_UINT8>(const_cast<char*>(text));
        SRuntime& rt = *m_runtime;
        // The text is passed a second time as the stream's name. The input is made before a pair
        // is taken, so a failure here leaves the pool untouched.
        const pANTLR3_INPUT_STREAM input =
            antlr3StringStreamNew(bytes, ANTLR3_ENC_8BIT, static_cast<ANTLR3_UINT32>(length), bytes);
        if(input == nullptr)
            return;
        rt.recognizers = GetRecognizersPool().Take();
        const bool reused = rt.recognizers != nullptr;
        if(reused)
            rt.recognizers->SetInput(input);
        else
        {
            rt.recognizers = std::make_unique<SRecognizers>();
            // Recorded before the lexer exists, so the input is closed even when creating the
            // lexer fails.
            rt.recognizers->inputs.push_back(input);
            rt.recognizers->lexer = FormulaLexerNew(input);
            if(rt.recognizers->lexer == nullptr)
                return;
        }
        SRecognizers& recognizers = *rt.recognizers;
        // Needed for reused pairs too: their userp still points to the parse that had them before.
        recognizers.lexer->pLexer->rec->state->userp = this;
        recognizers.lexer->pLexer->rec->displayRecognitionError = CollectRecognitionError;

        // One token per character at most, and the end.
        const auto sizeHint = static_cast<ANTLR3_UINT32>(std::min<size_t>(length + 2, ANTLR3_SIZE_HINT));
        // For "1+2" the hint is 5, unless ANTLR3_SIZE_HINT is smaller.
        rt.tokens = antlr3CommonTokenStreamSourceNew(sizeHint, TOKENSOURCE(recognizers.lexer));
        if(rt.tokens == nullptr)
            return;
        if(reused)
        {
            // A reused parser still refers to the token stream of its previous parse, which was
            // freed along with that parse, so the new stream goes in before anything else is asked
            // of it.
            recognizers.parser->pParser->setTokenStream(recognizers.parser->pParser, rt.tokens->tstream);
            recognizers.parser->reset(recognizers.parser);
        }
        else
        {
            recognizers.parser = FormulaParserNew(rt.tokens);
            // A pair left without a parser still reaches Give, where CanServeAgain turns it down.
            if(recognizers.parser == nullptr)
                return;
        }
        ++recognizers.uses;
        recognizers.parser->pParser->rec->state->userp = this;
        recognizers.parser->pParser->rec->displayRecognitionError = CollectRecognitionError;

        // This has to come before expression(), which recurses for each level. 64 levels pass and
        // 65 fail; GetErrorCount then stays 0, so only Succeeded and the message tell of the
        // failure.
        if(MaxNesting(rt.tokens) > kMaxNesting)
        {
            AddMessage("formula nested too deeply");
            return;
        }

        const FormulaParser_expression_return result = recognizers.parser->expression(recognizers.parser);
        // Only the parser's count is read: a formula with lexical errors can succeed and still
        // carry messages.
        m_errorCount = static_cast<int>(recognizers.parser->pParser->rec->state->errorCount);
        if(m_errorCount != 0 || result.tree == nullptr)
            return;
        // The nesting check counts parentheses only, so depth that arises in other ways is caught
        // here, before recursive code walks the tree. A depth of 500 passes, 501 fails.
        if(!TreeDepthWithin(result.tree, kMaxTreeDepth))
        {
            AddMessage("formula nested too deeply");
            return;
        }
        m_root = CFormulaNode(result.tree);
        m_succeeded = true;
    }

    // Defined here because unique_ptr needs the complete SRuntime to destroy it, and the header
    // only declares that type.
    CFormulaParse::~CFormulaParse() = default;

    void CFormulaParse::AddMessage(std::string message)
    {
        // The earliest 16 messages are kept and later ones dropped, so a long faulty text cannot
        // grow the list without end.
        if(m_messages.size() < kMaxMessages)
            m_messages.push_back(std::move(message));
    }
}
