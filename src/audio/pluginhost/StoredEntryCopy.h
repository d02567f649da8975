#pragma once

// An object entry of a stored state kept as it was read, without knowing what it holds: each
// value as its text, each nested object as such a copy, in the order read. Written back, a text
// document gets the same entries under the same names (a value as an attribute, an object as an
// element). A stream that keeps no order (memory) gives its entries in the order the owner names,
// the others after them. For a reference kept as stored whose state its plug-in could not read.

#include "audio/dsp/ProcessorIOMap.h"
#include "serialization/DataStreams.h"
#include "serialization/XmlDataObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Corvel::Audio::PluginHost {

class CStoredEntryCopy : public virtual Serialization::ISerializable {
public:
    explicit CStoredEntryCopy(std::vector<std::string> order = {}) : m_order(std::move(order)) {}
    CStoredEntryCopy(const CStoredEntryCopy& other);
    CStoredEntryCopy& operator=(const CStoredEntryCopy&) = delete;
    ~CStoredEntryCopy() override;

    // Every entry the stream names; false when it cannot list them, or an entry is neither a text
    // nor an object (left out).
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;
    // Every entry kept; false when one could not be written.
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;

private:
    struct SEntry {
        std::string name;
        std::string text;                         // when object is null
        std::unique_ptr<CStoredEntryCopy> object; // a nested object
    };
    std::vector<std::string> m_order; // of a stream without one
    std::vector<SEntry> m_entries;
};

// A plug-in reference kept as stored while its plug-in is not loaded: the document's element
// itself, written back in place of what the value would write, byte for byte whatever it holds
// (repeated children, text, values in any spelling). Through a stream that is no document (an
// undo step in memory) it travels as text beside the value's entries, so that a value read back
// from there still writes it as it came.
class CStoredReference {
public:
    // Keeps the reference stream stands on, with the routing read from it; an incremental stream
    // holds only a part, and keeps nothing.
    void Keep(const Serialization::IReadDataStream& stream, const DSP::CProcessorIOMap& routing);
    void Forget() { m_element.reset(); }
    bool IsKept() const { return m_element != nullptr; }
    // Into a document: the reference as kept, with the routing written anew when it changed since
    // (true). False, nothing written, for a stream of another kind.
    bool WriteBack(Serialization::IWriteDataStream& stream, const DSP::CProcessorIOMap& routing) const;
    // Into a stream that is no document: the kept reference's text, beside the entries the value
    // wrote.
    bool WriteAside(Serialization::IWriteDataStream& stream) const;

private:
    std::shared_ptr<const Serialization::CXmlStoredElement> m_element;
    DSP::CProcessorIOMap m_routing;
};

// The state entry among a stored plug-in reference's entries: its own (own, or "plugin" alone),
// else the first other one whose name begins with "plugin" and is neither "pluginID" nor
// "pluginName" (another plug-in's state, or a name that is no plug-in's), else none (an empty
// name). Nothing when the stream cannot list its entries.
struct SStoredStateEntry {
    std::string name;
    bool own = false;
};
std::optional<SStoredStateEntry> FindStoredStateEntry(const Serialization::IReadDataStream& stream,
                                                      const std::string& own);

} // namespace Corvel::Audio::PluginHost
