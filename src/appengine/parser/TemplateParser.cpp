/*
 * Builds trees of nodes from element starts and ends, keeps them by name, and plays them back into
 * a handler with variables replaced in the attributes. CTemplateParser pushes a root in
 * BeginTemplate, hangs each recorded element under the top of its stack and pops at the end, while
 * the map owns the roots and through them the trees. An instance walks a tree and stops at a
 * placeholder by keeping a chain of pending children down to it, which the next Continue follows
 * again. Trees and map are also written to and read from a stream, so the keys must match in both
 * directions.
 */
#include "appengine/parser/TemplateParser.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/parser/SerializableNamedPointer.h"
#include "core/text/StringFunctions.h"
#include "serialization/NamedAttributesSerializers.h"

#include <climits>
#include <cstring>
#include <string>

namespace Corvel::AppEngine {

namespace {

// Stored states are untrusted: counts are checked before anything is allocated for them.
constexpr int kMaxStoredItems = 100000;

// Key of a numbered entry: ("child", 3) gives "child3". Callers pass c_str() of the temporary,
// which lives until the end of the call's full expression.
std::string IndexedName(const char* prefix, int index)
{
    return prefix + std::to_string(index);
}

} // namespace

// ---- nodes ----

CTemplateNode::CTemplateNode(const char* name, const Containers::IConstNamedAttributes& attributes, bool contentNode)
    : m_name(name), m_attributes(attributes), m_contentNode(contentNode)
{
}

CParsedTemplateNodeInstance* CTemplateNode::CreateNodeInstance(const Containers::IConstNamedAttributes& parameters,
                                                           IParserElementHandler* handler)
{
    // The placeholder's instance is returned without being run, and that is what stops the replay.
    // Its Run just returns true, so elements recorded below a placeholder are not replayed.
    if (m_contentNode)
        return new CParsedTemplateContentNodeInstance(handler, this);
    auto* instance = new CParsedTemplateNodeInstance(handler, this);
    if (instance->Run(parameters)) {
        delete instance;
        return nullptr;
    }
    return instance;
}

bool CTemplateNode::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const int count = GetChildrenCount();
    // Each write stands before "&& ok", so the later values are still written after one has
    // failed.
    bool ok = stream.WriteString("name", m_name.GetString());
    ok = stream.WriteBool("contentNode", m_contentNode) && ok;
    ok = stream.WriteObject("attributes", Serialization::CNamedAttributesSerializer(m_attributes)) && ok;
    ok = stream.WriteInt("childrenCount", count) && ok;
    // Where it was written, for the messages of a replay elsewhere (a collection item's).
    stream.WriteString("file", m_file ? m_file->c_str() : "");
    // A line that does not fit an int is stored as 0, which DeSerializeFrom takes as an unknown
    // place. The results of both writes are left out of ok because the place is optional.
    stream.WriteInt("line", m_line <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(m_line) : 0);
    for (int i = 0; i < count; ++i)
        stream.WriteObject(IndexedName("child", i).c_str(), *m_children[static_cast<std::size_t>(i)]);
    return ok;
}

bool CTemplateNode::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // The buffer read here is handed to m_name and not deleted, unlike the one for file below,
    // which is copied and then freed.
    char* name = nullptr;
    bool ok = stream.ReadString("name", name);
    if (ok)
        m_name.Attach(name);
    ok = stream.ReadBool("contentNode", m_contentNode) && ok;
    Serialization::CNamedAttributesDeSerializer attributes(m_attributes);
    ok = stream.ReadObject("attributes", attributes) && ok;
    int count = 0;
    ok = stream.ReadInt("childrenCount", count) && ok;
    // The place is optional: a state without it reads as unknown.
    char* file = nullptr;
    int line = 0;
    if (stream.ReadString("file", file) && file && *file && stream.ReadInt("line", line) && line > 0)
        SetPlace(std::make_shared<const std::string>(file), static_cast<std::uint64_t>(line));
    delete[] file;
    // After a failed read the count is not used. A count of zero or less reads as a node without
    // children.
    if (!ok || count <= 0)
        return ok;
    // 100000 children pass and 100001 fail. The depth bounds the recursion through ReadObject: a
    // node at depth 511 may still have children, one at depth 512 may not.
    if (count > kMaxStoredItems || m_readDepth >= kMaxTemplateDepth)
        return false;
    for (int i = 0; i < count; ++i) {
        auto child = std::make_unique<CTemplateNode>();
        // Must be set before ReadObject, since the child checks its own depth while it is being
        // read.
        child->m_readDepth = m_readDepth + 1;
        if (stream.ReadObject(IndexedName("child", i).c_str(), *child))
            m_children.push_back(std::move(child));
        else
            ok = false;
    }
    return ok;
}

CTemplateRootNode::CTemplateRootNode(const char* name, const Containers::IConstNamedAttributes& attributes)
    : CTemplateNode(name, attributes, false)
{
    m_attributes.RemoveAttribute("id");
}

IParsedTemplateInstance* CTemplateRootNode::CreateInstance(const Containers::IConstNamedAttributes& parameters,
                                                           IParserElementHandler* handler)
{
    return new CParsedTemplateRootNodeInstance(this, parameters, handler);
}

// ---- instances ----

CParsedTemplateNodeInstance::~CParsedTemplateNodeInstance()
{
    delete m_pendingChild;
}

// Example: a template holds A, with a placeholder inside, and then B. The first call starts A,
// meets the placeholder and returns false. The second runs the pending A, whose own pending
// placeholder now finishes, so A ends, B is replayed whole and the result is true.
bool CParsedTemplateNodeInstance::ContinueChildren(const Containers::IConstNamedAttributes& parameters)
{
    if (m_pendingChild) {
        if (!m_pendingChild->Run(parameters))
            return false;
        delete m_pendingChild;
        m_pendingChild = nullptr;
    }
    while (m_nextChild < m_node->GetChildrenCount()) {
        // The index moves on before the child is run, so a child that stops is resumed through
        // m_pendingChild and not created a second time.
        CTemplateNode* child = m_node->GetChild(m_nextChild++);
        m_pendingChild = child->CreateNodeInstance(parameters, m_handler);
        if (m_pendingChild)
            return false;
    }
    return true;
}

bool CParsedTemplateNodeInstance::Run(const Containers::IConstNamedAttributes& parameters)
{
    // A resumed run skips this block, otherwise the element would be started again after each stop
    // inside it.
    if (!m_started) {
        m_started = true;
        // The variables are replaced in a copy: the node keeps its references for replays with
        // other parameters, and the handler may change what it receives.
        Containers::CNamedAttributes attributes(m_node->GetAttributes());
        ReplaceVariablesInAttributes(parameters, attributes, '$');
        m_handler->OnReplayPlace(m_node->GetFile(), m_node->GetLine());
        m_handler->OnStartElement(m_node->GetName(), attributes);
    }
    if (!ContinueChildren(parameters))
        return false;
    // Reached once the children are done, so a stop inside the element leaves it open and whatever
    // the caller sends to the handler meanwhile lands within it.
    m_handler->OnEndElement(m_node->GetName());
    return true;
}

CParsedTemplateRootNodeInstance::CParsedTemplateRootNodeInstance(CTemplateRootNode* root,
                                                                 const Containers::IConstNamedAttributes& parameters,
                                                                 IParserElementHandler* handler)
    : CParsedTemplateNodeInstance(handler, root), m_parameters(root->GetAttributes()), m_root(root)
{
    // The root's attributes are already in m_parameters as defaults; a given value replaces the
    // default of the same name, and other names are added.
    ForEachAttribute(parameters, [this](const char* name, const char* value) { m_parameters.SetAttribute(name, value); });
    m_root->AddInstance();
}

CParsedTemplateRootNodeInstance::~CParsedTemplateRootNodeInstance()
{
    // The pending children replay nothing when deleted; they only go before the root count.
    delete m_pendingChild;
    // The base destructor deletes m_pendingChild too, so it must be null by then.
    m_pendingChild = nullptr;
    m_root->RemoveInstance();
}

// Goes straight to the children instead of through Run, so the root's own name is not sent to the
// handler as an element. Once everything is replayed, a further call replays nothing and returns
// true again.
bool CParsedTemplateRootNodeInstance::Continue()
{
    return ContinueChildren(m_parameters);
}

void CParsedTemplateRootNodeInstance::ReplaceParameters(const char* text, char*& out)
{
    Core::CCharString copy(Core::OrEmpty(text));
    ReplaceVariables(m_parameters, copy, '$');
    out = copy.Duplicate();
}

// ---- templates map ----

CTemplateParser::CTemplatesMap::CTemplatesMap()
{
    m_templates.reserve(16);
}

CTemplateParser::CTemplatesMap::~CTemplatesMap()
{
    Clear();
}

IParsedTemplate* CTemplateParser::CTemplatesMap::FindTemplate(const char* name)
{
    if (!name)
        return nullptr;
    auto found = m_templates.find(name);
    return found == m_templates.end() ? nullptr : found->second;
}

// The map's copy of the key is freed, but the root is not: from here on the caller must delete it.
IParsedTemplate* CTemplateParser::CTemplatesMap::DetachTemplate(const char* name)
{
    if (!name)
        return nullptr;
    auto found = m_templates.find(name);
    if (found == m_templates.end())
        return nullptr;
    const char* key = found->first;
    CTemplateRootNode* root = found->second;
    // The entry goes before its key is freed, because until then it still points at that key.
    m_templates.erase(found);
    delete[] key;
    return root;
}

// Takes ownership of root in either case, so after a false result the caller must not touch it. A
// null name is refused like a taken one, and the template already stored stays.
bool CTemplateParser::CTemplatesMap::Insert(const char* name, CTemplateRootNode* root)
{
    if (!name || m_templates.find(name) != m_templates.end()) {
        delete root;
        return false;
    }
    m_templates.emplace(Core::DuplicateString(name), root);
    return true;
}

// Instances must be gone before this, since their destructors still reach the root to lower its
// count.
void CTemplateParser::CTemplatesMap::Clear()
{
    for (auto& [key, root] : m_templates) {
        delete root;
        delete[] key;
    }
    m_templates.clear();
}

bool CTemplateParser::CTemplatesMap::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (!stream.WriteInt("itemsCount", GetCount()))
        return false;
    int i = 0;
    for (const auto& [key, root] : Serialization::EntriesByName(m_templates)) {
        Serialization::TSerializableNamedPointer<CTemplateRootNode> item(key, root);
        if (!stream.WriteObject(IndexedName("item", i++).c_str(), item))
            return false;
    }
    return true;
}

// Adds to what the map already holds. A stored name that is taken leaves the present template in
// place, an item without a name is dropped, and a failed item ends the reading with the earlier
// ones kept.
bool CTemplateParser::CTemplatesMap::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    int count = 0;
    if (!stream.ReadInt("itemsCount", count) || count < 0 || count > kMaxStoredItems)
        return false;
    for (int i = 0; i < count; ++i) {
        auto root = std::make_unique<CTemplateRootNode>();
        Serialization::TSerializableNamedPointer<CTemplateRootNode> item("", root.get());
        if (!stream.ReadObject(IndexedName("item", i).c_str(), item))
            return false;
        if (!Core::IsStringEmpty(item.GetName()))
            Insert(item.GetName(), root.release());
    }
    return true;
}

// ---- recorder ----

CTemplateParser::CTemplateParser(const char* definitionElement, const char* innerContentElement,
                                 Core::IMessageLog* log)
    : m_log(log), m_definitionElement(Core::OrEmpty(definitionElement)),
      m_innerContentElement(Core::OrEmpty(innerContentElement))
{
}

// Without a log both failures return true, so true alone does not prove that a root was pushed.
bool CTemplateParser::BeginTemplate(const Containers::IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (!id) {
        if (!m_log)
            return true;
        m_log->LogMessage(Core::IMessageLog::kError, "id attribute missing in template definition.", 0);
        return false;
    }
    if (CreateTemplate(id, attributes))
        return true;
    if (!m_log)
        return true;
    const std::string message = std::string("'") + id + "': template already defined.";
    m_log->LogMessage(Core::IMessageLog::kError, message.c_str(), 0);
    return false;
}

bool CTemplateParser::CreateTemplate(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    auto* root = new CTemplateRootNode(name, attributes);
    if (!m_templates.Insert(name, root))
        return false;
    // The stack's pointers own nothing. They stay valid as trees grow, because the nodes are held
    // by pointer and do not move with the vectors.
    m_nodeStack.push_back(root);
    return true;
}

bool CTemplateParser::RecordStartElement(const char* name, const Containers::IConstNamedAttributes& attributes,
                                         std::shared_ptr<const std::string> file, std::uint64_t line)
{
    // Definitions are counted even when nothing is being recorded, so the count must be kept
    // before the early return.
    const bool isDefinition = m_definitionElement.GetLength() && m_definitionElement == name;
    if (isDefinition)
        ++m_nestedDefinitions;
    if (m_nodeStack.empty())
        return true;
    // The root counts as a level: it and 511 nested elements fit, and the next one is refused.
    if (static_cast<int>(m_nodeStack.size()) >= kMaxTemplateDepth)
        return false;
    bool content = false;
    // Inside a nested definition the element is recorded as an ordinary one, so that it does not
    // become the outer template's placeholder. A second one in the same template is also recorded
    // as ordinary and is replayed as an element.
    if (m_innerContentElement.GetLength() && m_innerContentElement == name && m_nestedDefinitions == 0) {
        if (!m_placeholderPlaced) {
            content = true;
            m_placeholderPlaced = true;
        } else if (m_log) {
            const std::string message =
                std::string(m_innerContentElement.GetString()) + ": cannot be used multiple times within a TEMPLATE";
            m_log->LogMessage(Core::IMessageLog::kWarning, message.c_str(), 0);
        }
    }
    auto node = std::make_unique<CTemplateNode>(name, attributes, content);
    node->SetPlace(std::move(file), line);
    CTemplateNode* added = node.get();
    m_nodeStack.back()->AddChild(std::move(node));
    m_nodeStack.push_back(added);
    return true;
}

// Pops the top node without comparing names, so starts and ends must come in pairs.
bool CTemplateParser::RecordEndElement(const char* name)
{
    if (!m_nodeStack.empty())
        m_nodeStack.pop_back();
    const bool isDefinition = m_definitionElement.GetLength() && m_definitionElement == name;
    if (isDefinition)
        --m_nestedDefinitions;
    return isDefinition;
}

bool CTemplateParser::EndTemplate()
{
    if (!m_nodeStack.empty())
        m_nodeStack.pop_back();
    // The mark is per template: left set, it would turn the next template's placeholder into an
    // ordinary element.
    m_placeholderPlaced = false;
    return true;
}

void CTemplateParser::Reset()
{
    m_templates.Clear();
    // The nodes these pointers refer to were just deleted with the map's trees.
    m_nodeStack.clear();
    m_nestedDefinitions = 0;
    m_placeholderPlaced = false;
}

} // namespace Corvel::AppEngine
