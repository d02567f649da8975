/*
 * Keeps stored plug-in data that cannot be interpreted, so that saving again does not lose it.
 * CStoredEntryCopy reads a stream's entries into a tree of texts and nested copies and writes that
 * tree out in the same order. CStoredReference holds a whole XML element: Keep takes it from a
 * document, or from the text that WriteAside put into another kind of stream, and WriteBack
 * returns it to a document. FindStoredStateEntry picks the state's entry by name alone, without
 * reading it.
 */
#include "audio/pluginhost/StoredEntryCopy.h"

#include "serialization/MemDataObject.h"

#include <algorithm>

namespace Corvel::Audio::PluginHost {

// Copies deeply, since a nested object has one owner; the recursion runs through this constructor.
CStoredEntryCopy::CStoredEntryCopy(const CStoredEntryCopy& other) : m_order(other.m_order)
{
    m_entries.reserve(other.m_entries.size());
    for (const SEntry& entry : other.m_entries)
        m_entries.push_back(
            {entry.name, entry.text, entry.object ? std::make_unique<CStoredEntryCopy>(*entry.object) : nullptr});
}

CStoredEntryCopy::~CStoredEntryCopy() = default;

bool CStoredEntryCopy::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    m_entries.clear();
    const auto* source = dynamic_cast<const Serialization::IEntryNamesSource*>(&stream);
    if (!source)
        return false;
    std::vector<std::string> names = source->GetEntryNames();
    if (dynamic_cast<const Serialization::CMemDataObject*>(&stream)) {
        // A name missing from m_order ranks as m_order.size(), behind the listed ones, and the
        // stable sort keeps such names as the stream gave them. With the order a, b, the names x,
        // b, a rank 2, 1, 0 and come out as a, b, x.
        const auto rank = [&](const std::string& name) {
            return std::find(m_order.begin(), m_order.end(), name) - m_order.begin();
        };
        std::stable_sort(names.begin(), names.end(),
                         [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    }
    bool whole = true;
    for (const std::string& name : names) {
        // A document's element may also answer as a text (its own, often none), and an attribute
        // never as an object: an object of entries is one, a text that is not empty is one.
        auto object = std::make_unique<CStoredEntryCopy>();
        const bool isObject = stream.ReadObject(name.c_str(), *object);
        if (isObject && !object->m_entries.empty()) {
            m_entries.push_back({name, std::string(), std::move(object)});
            continue;
        }
        char* text = nullptr;
        const bool isText = stream.ReadString(name.c_str(), text);
        const std::unique_ptr<char[]> owned(text);
        if (isObject && !(text && *text))
            m_entries.push_back({name, std::string(), std::move(object)});
        else if (isText)
            m_entries.push_back({name, text ? text : "", nullptr});
        else
            whole = false;
    }
    return whole;
}

bool CStoredEntryCopy::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    bool written = true;
    // The write stands left of &&, so one failed entry does not keep the later ones from being
    // written.
    for (const SEntry& entry : m_entries)
        written = (entry.object ? stream.WriteObject(entry.name.c_str(), *entry.object)
                                : stream.WriteString(entry.name.c_str(), entry.text.c_str())) &&
                  written;
    return written;
}

namespace {
constexpr char kStoredReferenceEntry[] = "storedReference";
} // namespace

void CStoredReference::Keep(const Serialization::IReadDataStream& stream, const DSP::CProcessorIOMap& routing)
{
    // Dropped before the incremental check, so that an element from an earlier read does not stay
    // behind after a partial one.
    m_element.reset();
    if (stream.IsIncremental())
        return;
    m_element = Serialization::CXmlStoredElement::Copy(stream);
    if (!m_element) {
        char* text = nullptr;
        if (stream.ReadString(kStoredReferenceEntry, text)) {
            const std::unique_ptr<char[]> owned(text);
            m_element = Serialization::CXmlStoredElement::Parse(text ? text : "");
        }
    }
    m_routing = routing;
}

bool CStoredReference::WriteBack(Serialization::IWriteDataStream& stream, const DSP::CProcessorIOMap& routing) const
{
    if (!m_element || !m_element->Restore(stream))
        return false;
    if (routing != m_routing)
        stream.WriteObject("ioMap", routing);
    return true;
}

bool CStoredReference::WriteAside(Serialization::IWriteDataStream& stream) const
{
    if (!m_element || dynamic_cast<const Serialization::CXmlBaseDataObject*>(&stream))
        return true;
    return stream.WriteString(kStoredReferenceEntry, m_element->Print().c_str());
}

std::optional<SStoredStateEntry> FindStoredStateEntry(const Serialization::IReadDataStream& stream,
                                                      const std::string& own)
{
    const auto* source = dynamic_cast<const Serialization::IEntryNamesSource*>(&stream);
    if (!source)
        return std::nullopt;
    SStoredStateEntry found;
    for (const std::string& name : source->GetEntryNames()) {
        // An own entry wins wherever it stands. With own "pluginB", the entries pluginID, pluginA,
        // pluginB skip the first, remember the second and return the third; without pluginB the
        // result is pluginA with own false.
        if (name == own || name == "plugin")
            return SStoredStateEntry{name, true};
        if (found.name.empty() && name.rfind("plugin", 0) == 0 && name != "pluginID" && name != "pluginName")
            found.name = name;
    }
    return found;
}

} // namespace Corvel::Audio::PluginHost
