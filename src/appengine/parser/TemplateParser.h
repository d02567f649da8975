#pragma once

// Recording of element subtrees and their replay into an element handler: named templates,
// repeated bodies and recorded element content.

#include "core/text/CharString.h"
#include "core/text/Hash.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

// The receiving end of an element stream. A false result marks a failure but never stops the
// stream.
class IParserElementHandler {
public:
    virtual bool OnStartElement(const char* name, Containers::INamedAttributes& attributes) = 0;
    virtual bool OnEndElement(const char* name) = 0;
    // Where the element about to be replayed was recorded: its file (null: unknown) and line.
    virtual void OnReplayPlace(const std::shared_ptr<const std::string>&, std::uint64_t) {}
    virtual ~IParserElementHandler() = default;
};

class IParsedTemplateInstance {
public:
    // Replays until an inner-content placeholder stops it or the template ends; true when done.
    virtual bool Continue() = 0;
    // out: new[] copy of text with the instance's parameters put in for their references.
    virtual void ReplaceParameters(const char* text, char*& out) = 0;
    virtual ~IParsedTemplateInstance() = default;
};

class IParsedTemplate {
public:
    // A new instance owned by the caller, which must delete it before the template.
    virtual IParsedTemplateInstance* CreateInstance(const Containers::IConstNamedAttributes& parameters,
                                                    IParserElementHandler* handler) = 0;
    virtual int GetInstancesCount() const = 0;
    virtual ~IParsedTemplate() = default;
};

class IParsedTemplatesMap : public virtual Serialization::ISerializable {
public:
    virtual IParsedTemplate* FindTemplate(const char* name) = 0;
    // Hands the template over to the caller; null when there is none.
    virtual IParsedTemplate* DetachTemplate(const char* name) = 0;
};

class CParsedTemplateNodeInstance;

// Recorded trees deeper than this are refused (stored states are untrusted; replay recurses).
inline constexpr int kMaxTemplateDepth = 512;

class CTemplateNode : public Serialization::ISerializable {
public:
    CTemplateNode() = default;
    CTemplateNode(const char* name, const Containers::IConstNamedAttributes& attributes, bool contentNode);
    ~CTemplateNode() override = default;
    CTemplateNode(const CTemplateNode&) = delete;
    CTemplateNode& operator=(const CTemplateNode&) = delete;

    // A placeholder gives a stopped instance; an ordinary node is run at once and given back only
    // when a placeholder below it stopped it (null when it finished).
    virtual CParsedTemplateNodeInstance* CreateNodeInstance(const Containers::IConstNamedAttributes& parameters,
                                                            IParserElementHandler* handler);

    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    const char* GetName() const { return m_name.GetString(); }
    const Containers::CNamedAttributes& GetAttributes() const { return m_attributes; }
    // Where the element was recorded: line 0 and no file when unknown.
    void SetPlace(std::shared_ptr<const std::string> file, std::uint64_t line)
    {
        m_file = std::move(file);
        m_line = line;
    }
    const std::shared_ptr<const std::string>& GetFile() const { return m_file; }
    std::uint64_t GetLine() const { return m_line; }
    bool IsContentNode() const { return m_contentNode; }
    int GetChildrenCount() const { return static_cast<int>(m_children.size()); }
    CTemplateNode* GetChild(int index) const { return m_children[static_cast<std::size_t>(index)].get(); }
    void AddChild(std::unique_ptr<CTemplateNode> child) { m_children.push_back(std::move(child)); }

protected:
    Core::CCharString m_name;
    Containers::CNamedAttributes m_attributes;
    std::vector<std::unique_ptr<CTemplateNode>> m_children;
    bool m_contentNode = false;
    int m_readDepth = 0; // nesting of the node being read from a stream
    std::shared_ptr<const std::string> m_file;
    std::uint64_t m_line = 0;
};

class CTemplateRootNode : public CTemplateNode, public IParsedTemplate {
public:
    CTemplateRootNode() = default;
    // The attributes are the parameters' defaults; "id" is left out.
    CTemplateRootNode(const char* name, const Containers::IConstNamedAttributes& attributes);

    IParsedTemplateInstance* CreateInstance(const Containers::IConstNamedAttributes& parameters,
                                            IParserElementHandler* handler) override;
    int GetInstancesCount() const override { return m_instancesCount; }

    void AddInstance() { ++m_instancesCount; }
    void RemoveInstance() { --m_instancesCount; }

private:
    int m_instancesCount = 0;
};

class CParsedTemplateNodeInstance {
public:
    CParsedTemplateNodeInstance(IParserElementHandler* handler, CTemplateNode* node)
        : m_handler(handler), m_node(node)
    {
    }
    virtual ~CParsedTemplateNodeInstance();
    CParsedTemplateNodeInstance(const CParsedTemplateNodeInstance&) = delete;
    CParsedTemplateNodeInstance& operator=(const CParsedTemplateNodeInstance&) = delete;

    // True when the node's replay is finished.
    virtual bool Run(const Containers::IConstNamedAttributes& parameters);

protected:
    // Replays the pending child, then the remaining ones; true when none is left pending.
    bool ContinueChildren(const Containers::IConstNamedAttributes& parameters);

    IParserElementHandler* m_handler;
    CTemplateNode* m_node;
    int m_nextChild = 0;
    CParsedTemplateNodeInstance* m_pendingChild = nullptr;
    bool m_started = false;
};

class CParsedTemplateContentNodeInstance : public CParsedTemplateNodeInstance {
public:
    using CParsedTemplateNodeInstance::CParsedTemplateNodeInstance;
    bool Run(const Containers::IConstNamedAttributes&) override { return true; }
};

class CParsedTemplateRootNodeInstance : public CParsedTemplateNodeInstance, public IParsedTemplateInstance {
public:
    CParsedTemplateRootNodeInstance(CTemplateRootNode* root, const Containers::IConstNamedAttributes& parameters,
                                    IParserElementHandler* handler);
    ~CParsedTemplateRootNodeInstance() override;

    bool Continue() override;
    void ReplaceParameters(const char* text, char*& out) override;

private:
    Containers::CNamedAttributes m_parameters;
    CTemplateRootNode* m_root;
};

class CTemplateParser {
public:
    class CTemplatesMap : public IParsedTemplatesMap {
    public:
        CTemplatesMap();
        ~CTemplatesMap() override;
        CTemplatesMap(const CTemplatesMap&) = delete;
        CTemplatesMap& operator=(const CTemplatesMap&) = delete;

        IParsedTemplate* FindTemplate(const char* name) override;
        IParsedTemplate* DetachTemplate(const char* name) override;
        // False (and root deleted) when the name is taken.
        bool Insert(const char* name, CTemplateRootNode* root);
        void Clear();
        int GetCount() const { return static_cast<int>(m_templates.size()); }

        bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    private:
        Core::TStoredNameMap<CTemplateRootNode*> m_templates; // skins choose the names
    };

    // Null names are empty: an empty name matches no element.
    CTemplateParser(const char* definitionElement, const char* innerContentElement, Core::IMessageLog* log);
    virtual ~CTemplateParser() = default;
    CTemplateParser(const CTemplateParser&) = delete;
    CTemplateParser& operator=(const CTemplateParser&) = delete;

    virtual bool BeginTemplate(const Containers::IConstNamedAttributes& attributes);
    virtual bool EndTemplate();
    // False when the element lies deeper than kMaxTemplateDepth (nothing recorded). file and line
    // tell where the element is written.
    virtual bool RecordStartElement(const char* name, const Containers::IConstNamedAttributes& attributes,
                                    std::shared_ptr<const std::string> file = nullptr, std::uint64_t line = 0);
    // True when the name is the definition element's.
    virtual bool RecordEndElement(const char* name);
    virtual bool CreateTemplate(const char* name, const Containers::IConstNamedAttributes& attributes);

    void Reset();
    IParsedTemplatesMap& GetTemplates() { return m_templates; }
    CTemplatesMap& GetTemplatesMap() { return m_templates; }
    int GetNodeStackSize() const { return static_cast<int>(m_nodeStack.size()); }
    int GetNestedDefinitions() const { return m_nestedDefinitions; }
    const char* GetDefinitionElement() const { return m_definitionElement.GetString(); }

private:
    CTemplatesMap m_templates;
    Core::IMessageLog* m_log;
    std::vector<CTemplateNode*> m_nodeStack;
    Core::CCharString m_definitionElement;
    Core::CCharString m_innerContentElement;
    bool m_placeholderPlaced = false;
    int m_nestedDefinitions = 0;
};

} // namespace Corvel::AppEngine
