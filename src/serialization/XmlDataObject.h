#pragma once

// The framework's XML data format: a read-write data stream standing on one element of a tinyxml2
// document, and a stream that owns its document (load, parse, save, print). Numbers are written
// in the classic "C" locale: doubles with 20 significant digits, floats with 11, booleans "1"/"0".

#include "serialization/DataStreams.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tinyxml2 {
class XMLAttribute;
class XMLDocument;
class XMLElement;
} // namespace tinyxml2

namespace Corvel::Serialization {

// How entries map onto XML. Every document of the system uses attribute mode.
enum EXmlEntryMode {
    kXmlAttributeMode = 0,    // values are attributes, objects child elements named by the entry
    kXmlElementMode = 1,      // values are child elements holding the text
    kXmlTypedElementMode = 2, // child elements named by the kind, with the entry in "name"
};

class CXmlBaseDataObject : public virtual IReadWriteDataStream, public IEntryNamesSource {
public:
    CXmlBaseDataObject(tinyxml2::XMLElement* element, int mode,
                       const Containers::IConstNamedAttributes* context = nullptr, bool incremental = false);
    CXmlBaseDataObject(const CXmlBaseDataObject&) = delete;
    CXmlBaseDataObject& operator=(const CXmlBaseDataObject&) = delete;
    ~CXmlBaseDataObject() override;

    virtual bool HasAttribute(const char* name) const;
    // The name of the element the stream stands on; null without one.
    const char* GetElementName() const;
    virtual bool RemoveAttribute(const char* name); // false only without a current element
    virtual void Clear();

    void SetContext(const Containers::IConstNamedAttributes* context) { m_context = context; }

    // Values' names, then objects', in document order; a name given twice appears once.
    std::vector<std::string> GetEntryNames() const override;

    // IReadDataStream
    bool IsIncremental() const override { return m_incremental; }
    bool ReadObject(const char* name, IDeSerialize& object) const override;
    bool ReadData(const char* name, char*& data, std::uint64_t& size) const override;
    bool ReadData(const char* name, char*& data, int& size) const override;
    bool ReadString(const char* name, char*& text) const override;
    bool ReadDouble(const char* name, double& value) const override;
    bool ReadFloat(const char* name, float& value) const override;
    bool ReadInt64(const char* name, std::int64_t& value) const override;
    bool ReadInt(const char* name, int& value) const override;
    bool ReadBool(const char* name, bool& value) const override;
    bool ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const override;
    const Containers::IConstNamedAttributes* GetContext() const override { return m_context; }

    // IWriteDataStream
    bool WriteObject(const char* name, const ISerialize& object) override;
    bool WriteData(const char* name, const void* data, const std::uint64_t& size) override;
    bool WriteString(const char* name, const char* text) override;
    bool WriteDouble(const char* name, const double& value) override;
    bool WriteFloat(const char* name, const float& value) override;
    bool WriteInt64(const char* name, const std::int64_t& value) override;
    bool WriteInt(const char* name, const int& value) override;
    bool WriteBool(const char* name, const bool& value) override;

protected:
    friend class CXmlStoredElement;

    // Stands on another element (null: none); what was known of the old one is dropped.
    void SetElement(tinyxml2::XMLElement* element);

    tinyxml2::XMLElement* m_element; // not owned; null makes every operation fail
    int m_mode;
    const Containers::IConstNamedAttributes* m_context;
    bool m_incremental;

private:
    // Where the entries of a large element lie by name, so that a state of many entries reads and
    // writes in time linear in its entries. Built by the first look-up that finds the element
    // large (under m_indexLock, since const reads may come from several threads) and kept up to
    // date by the writes, which have the stream to themselves.
    class CEntryIndex;
    CEntryIndex* GetIndex() const;
    void DropIndex();
    // Keeps the count of a small element's entries as entries come and go.
    void CountEntry(int change);
    const tinyxml2::XMLAttribute* FindValueAttribute(const char* name) const;
    tinyxml2::XMLElement* InsertEntryElement(const char* elementName, const char* entryName);
    void DeleteEntryElement(tinyxml2::XMLElement* child);

    mutable std::atomic<CEntryIndex*> m_index{nullptr};
    mutable std::atomic<int> m_smallEntryCount{-1}; // -1: not counted yet
    mutable std::mutex m_indexLock;

    tinyxml2::XMLElement* FindEntryElement(const char* name) const;
    const char* GetEntryText(const char* name) const;
    bool CanWrite(const char* name) const;
    bool StoreText(const char* name, const char* text, const char* kindElement);
    template <class T>
    bool ReadNumber(const char* name, T& value) const;
};

// An element of a document kept whole (its attributes, children, text, CDATA and comments, in
// their order), so that an entry whose content is not ours to understand goes back as it came,
// not as what reading it made of it. Immutable: copies share it.
class CXmlStoredElement {
public:
    ~CXmlStoredElement();
    CXmlStoredElement(const CXmlStoredElement&) = delete;
    CXmlStoredElement& operator=(const CXmlStoredElement&) = delete;

    // The element stream stands on; null when stream is no document's or stands on none.
    static std::shared_ptr<const CXmlStoredElement> Copy(const IReadDataStream& stream);
    // From the text Print gave; null unless it is one element.
    static std::shared_ptr<const CXmlStoredElement> Parse(const std::string& text, int mode = kXmlAttributeMode);
    // Compact, as a document prints it.
    std::string Print() const;
    int GetMode() const { return m_mode; }
    // Gives the element stream stands on the copy's attributes and content, in place of its own
    // (its name stays); false, with nothing changed, when stream is no document's, stands on no
    // element or has another entry mode.
    bool Restore(IWriteDataStream& stream) const;

private:
    explicit CXmlStoredElement(int mode);
    const tinyxml2::XMLElement* Root() const;

    std::unique_ptr<tinyxml2::XMLDocument> m_document;
    int m_mode;
};

// Owns one document, created with entity processing on and whitespace preserved.
class CXmlDocHolder {
public:
    CXmlDocHolder();
    CXmlDocHolder(const CXmlDocHolder&) = delete;
    CXmlDocHolder& operator=(const CXmlDocHolder&) = delete;
    virtual ~CXmlDocHolder();

protected:
    tinyxml2::XMLDocument* m_document;
};

// The largest XML data file (preset, settings, model or object file) that is read.
inline constexpr std::int64_t kMaxXmlFileSize = std::int64_t{64} << 20;

class CXmlDataObject : public CXmlDocHolder, public CXmlBaseDataObject {
public:
    // A document with the XML declaration and one empty root element.
    explicit CXmlDataObject(const char* rootName, int mode = kXmlAttributeMode);
    // Same mode, context and incremental flag; the document is copied through its text.
    CXmlDataObject(const CXmlDataObject& other);
    CXmlDataObject& operator=(const CXmlDataObject&) = delete;

    // Replace the document and stand on its first element, whatever its name; false for a missing
    // file, malformed XML (elements nested 100 deep included) or no element. Only a regular file
    // of at most kMaxXmlFileSize bytes is read (others logged).
    bool LoadFile(const char* path);
    bool Parse(const char* text, int length = -1);
    // Indented printing, saved atomically: a failed save keeps the old file (logged).
    bool SaveFile(const char* path) const;
    // Compact printing into a new text owned by the caller.
    bool PrintToString(char*& text) const;
};

// A new escaped text for XML (null for a null or empty text): control bytes as "&#xNN;", quotes,
// apostrophes, "<" and ">" as entities; "&#x...;" references are kept, other "&" become "&amp;".
char* EscapeXmlString(const char* text);

} // namespace Corvel::Serialization
