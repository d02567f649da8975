// Misspelt attributes are the skin author's most silent mistake: the element keeps its default
// and nothing says why. Every attribute a handler never asked for is reported with the line.

#include "appengine/parser/SkinParser.h"
#include "core/text/StringFunctions.h"

#include <memory>
#include <set>
#include <string>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace AttributeCheck {

// Forwards to the element's attributes and remembers which ones the handler asked for; a handler
// that walks them all (to copy them) has read every one.
class CReadRecorder : public Containers::IConstNamedAttributes {
public:
    explicit CReadRecorder(const Containers::IConstNamedAttributes& attributes) : m_attributes(attributes) {}
    const char* GetAttribute(const char* name) const override
    {
        if (name)
            m_read.insert(name);
        return m_attributes.GetAttribute(name);
    }
    Containers::IConstValueIterator<const char*>* CreateNamesIterator() const override
    {
        m_walked = true;
        return m_attributes.CreateNamesIterator();
    }
    Containers::IConstValueIterator<const char*>* CreateValuesIterator() const override
    {
        m_walked = true;
        return m_attributes.CreateValuesIterator();
    }
    const std::set<std::string>& GetRead() const { return m_read; }
    bool WasWalked() const { return m_walked; }

private:
    const Containers::IConstNamedAttributes& m_attributes;
    mutable std::set<std::string> m_read;
    mutable bool m_walked = false;
};

} // namespace AttributeCheck

void CSkinParser::SetAttributeCheck(EAttributeCheck check)
{
    m_attributeCheck = check;
    if (check == kAttributeCheckOff) {
        m_preParseReads.clear();
        m_uncheckedElements.clear();
    }
}

void CSkinParser::ExcludeFromAttributeCheck(const std::vector<std::string>& elements)
{
    m_uncheckedElements.insert(elements.begin(), elements.end());
}

bool CSkinParser::RunCheckedStartHandler(const char* name, CStartHandlerCommand& handler,
                                         const Containers::IConstNamedAttributes& attributes)
{
    if (m_uncheckedElements.count(name))
        return handler.Execute(attributes);
    AttributeCheck::CReadRecorder recorder(attributes);
    const bool result = handler.Execute(recorder);
    // A handler that read nothing but the identifier built nothing (a canvas without a script
    // engine): its attributes were not refused, only left for later.
    const std::set<std::string>& read = recorder.GetRead();
    if (recorder.WasWalked() || read.empty() || (read.size() == 1 && read.count("id")))
        return result;
    std::set<std::string>& preParsed = m_preParseReads[name];
    if (m_attributeCheck == kAttributeCheckRecord) {
        // Bounded like everything a skin makes us keep: names beyond the budget are not recorded.
        for (const std::string& attribute : recorder.GetRead())
            if (preParsed.size() < kMaxRecordedAttributeNames)
                preParsed.insert(attribute);
        return result;
    }
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    if (!names)
        return result;
    for (names->First(); !names->IsDone(); names->Next()) {
        const std::string attribute = Core::OrEmpty(names->GetValue());
        if (attribute.empty() || recorder.GetRead().count(attribute) || preParsed.count(attribute))
            continue;
        // An element reached through a definition carries the definition's base_type along.
        if (m_definitionChain > 0 && attribute == "base_type")
            continue;
        LogAtElement(Core::IMessageLog::kWarning,
                     std::string(name) + ": unknown attribute \"" + attribute + "\" (ignored; is it misspelt?)");
    }
    return result;
}

} // namespace Corvel::AppEngine
