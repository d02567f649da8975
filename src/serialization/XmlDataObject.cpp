/*
 * Stores named values in a tinyxml2 element and reads them back. The mode picks the layout:
 * attributes, child elements named after the entry, or child elements named after the value's kind
 * that carry the entry name in an attribute. Writes format the value, remove the older entry of
 * that name and append the new one; reads find the entry and parse its text. Nested objects work
 * on a child element through a data object of their own. Large elements get a name index on
 * look-up, which changes must update or drop. The document classes own the XML and point the base
 * object at its root.
 */
#include "serialization/XmlDataObject.h"

#include "serialization/Base64.h"
#include "serialization/XmlAttributeLists.h"
#include "serialization/XmlNameTable.h"

#include "core/files/FileSystem.h"
#include "core/text/Hash.h"

#include <tinyxml2.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <limits>
#include <locale>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace Corvel::Serialization {

namespace {

// These element names are part of the stored form in the typed-element mode. Reading does not
// compare them: an entry is found by its "name" attribute alone.
const char* const kKindElementInt = "INTEGER";
const char* const kKindElementFloat = "FLOAT";
const char* const kKindElementDouble = "DOUBLE";
const char* const kKindElementInt64 = "INTEGER64";
const char* const kKindElementBool = "BOOL";
const char* const kKindElementString = "STRING";
const char* const kKindElementData = "DATA";
const char* const kKindElementObject = "OBJECT";
const char* const kNameAttribute = "name";

// The copy comes from new[] and belongs to the caller.
char* CopyText(const char* text)
{
    const std::size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The names tinyxml2 reads back: a letter, "_", ":" or a byte of 0x80 and above first, then also
// digits, "." and "-". Other names would give a document that does not load again.
bool IsXmlName(const char* name)
{
    if (!name || !*name)
        return false;
    // The parameter is unsigned because a plain char may be negative for bytes of 0x80 and above,
    // which would then fail the first comparison.
    auto isStart = [](unsigned char c) {
        return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    };
    if (!isStart(static_cast<unsigned char>(*name)))
        return false;
    // "a.1" passes here; "a b" fails at the space, and "1a" has already failed the stricter test
    // of the first character.
    for (const char* p = name + 1; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (!isStart(c) && !(c >= '0' && c <= '9') && c != '.' && c != '-')
            return false;
    }
    return true;
}

// ---- numbers in the classic "C" locale, whatever the process or thread locale is

struct CNumberText {
    // Wide enough for the longest number written here: a double takes a sign, 20 digits, a point
    // and an exponent such as "e-308", and an int64 at most 20 characters.
    char text[64];
};

template <class T>
bool FormatNumber(const T& value, CNumberText& out)
{
    std::to_chars_result result;
    // One byte is held back because to_chars writes no terminator.
    char* last = out.text + sizeof(out.text) - 1;
    // A double needs 17 significant digits to read back exactly and a float 9, so 20 and 11 lose
    // nothing. The general format drops trailing zeros: 0.5 is stored as "0.5", but 0.1 as
    // "0.10000000000000000555".
    if constexpr (std::is_same_v<T, double>)
        result = std::to_chars(out.text, last, value, std::chars_format::general, 20);
    else if constexpr (std::is_same_v<T, float>)
        result = std::to_chars(out.text, last, value, std::chars_format::general, 11);
    else
        result = std::to_chars(out.text, last, value);
    if (result.ec != std::errc())
        return false;
    *result.ptr = '\0';
    return true;
}

// Stored files rely on the stream extraction's leniency: "12abc" reads 12, "0x10" reads 0, an
// out-of-range value reads the nearest limit, a boolean "2" reads true, and text that is no number
// at all reads 0. The read itself succeeds whenever the entry has text; callers range-check what
// they convert further.
// Whether text, after white space and a sign, starts with word (lower case), in any letter case.
bool StartsWithWord(const char* text, const char* word, bool& negative)
{
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r')
        ++text;
    // Set even when the word then does not match, so it means something only when the result is
    // true.
    negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // The 0x20 bit turns capital letters into small ones. The terminator becomes a space, which
    // equals no letter of the word, so a short text ends the loop before it is overrun.
    for (; *word; ++word, ++text)
        if ((*text | 0x20) != *word)
            return false;
    // Only the beginning has to match: "Infinity" passes for "inf".
    return true;
}

template <class T>
void ParseNumber(const char* text, T& value)
{
    if constexpr (std::is_floating_point_v<T>) {
        // The writer spells non-finite values "nan" and "inf"; they read back as such (extraction
        // would give 0), so that the readers' own checks for finite values still refuse them.
        bool negative = false;
        if (StartsWithWord(text, "nan", negative)) {
            value = std::numeric_limits<T>::quiet_NaN();
            return;
        }
        // The sign counts here, so "-inf" gives negative infinity; for "nan" above it is ignored.
        if (StartsWithWord(text, "inf", negative)) {
            value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
            return;
        }
    }
    // Extracted into a local: the standard library's own code then never writes the reader's
    // object, so that ThreadSanitizer, which does not see inside it, sees every such write.
    std::istringstream stream(text);
    // A new stream takes the global locale, where a different decimal point or digit grouping
    // would change what "1.5" means.
    stream.imbue(std::locale::classic());
    T parsed = value; // an empty text extracts nothing
    // The stream's error state is left unread on purpose, since the extraction stores a usable
    // value on failure too: "abc" gives 0, and "99999999999" gives an int of 2147483647.
    stream >> parsed;
    value = parsed;
}

} // namespace

// ---- CXmlBaseDataObject

namespace {

// Smaller elements are searched in place: an index would cost more than it saves.
constexpr int kIndexedEntriesThreshold = 16;

// The element's children and attributes, counted up to one more than the threshold.
int CountEntriesUpToThreshold(const tinyxml2::XMLElement& element)
{
    // Both loops share the count and stop at 17, which is enough to know that the threshold is
    // passed: 10 children and 10 attributes give 17, not 20.
    int count = 0;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child && count <= kIndexedEntriesThreshold;
         child = child->NextSiblingElement())
        ++count;
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute && count <= kIndexedEntriesThreshold;
         attribute = attribute->Next())
        ++count;
    return count;
}

std::size_t CountChildren(const tinyxml2::XMLElement& element)
{
    // Counts to the end, unlike the capped count above, because the index's tables are constructed
    // with the full number.
    std::size_t count = 0;
    for (const tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        ++count;
    return count;
}

std::size_t CountAttributes(const tinyxml2::XMLElement& element)
{
    std::size_t count = 0;
    for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
        ++count;
    return count;
}

} // namespace

// The keys are views of names that tinyxml2 keeps as long as their element or attribute lives; both
// are taken out of the index before they go.
class CXmlBaseDataObject::CEntryIndex {
public:
    // Children of the same name share one slot; count says how many there are, so that the slot
    // goes only with the last of them.
    struct CSlot {
        tinyxml2::XMLElement* first; // the first in document order, as FirstChildElement finds it
        int count;
    };

    CEntryIndex(tinyxml2::XMLElement& element, int mode)
        : m_mode(mode), m_children(CountChildren(element)), m_attributes(CountAttributes(element))
    {
        // Both loops run in document order. That makes the first child of a name the one its slot
        // keeps, and leaves the element's true last attribute in m_lastAttribute.
        for (tinyxml2::XMLElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
            AddChild(child);
        for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
            AddAttribute(const_cast<tinyxml2::XMLAttribute*>(attribute));
    }

    // The entry name a child stands for, or null when it stands for none.
    const char* KeyOf(const tinyxml2::XMLElement* child) const
    {
        return m_mode == kXmlTypedElementMode ? child->Attribute(kNameAttribute) : child->Name();
    }

    void AddChild(tinyxml2::XMLElement* child)
    {
        // A new name enters with count 0 and is raised to 1 at once. A second child of that name
        // raises the same slot to 2 and leaves first as it was.
        if (const char* key = KeyOf(child))
            ++m_children.Insert(key, CSlot{child, 0}).first->count;
    }

    // Has to run while the child is still in the tree: its name and its next siblings are read
    // here.
    void RemoveChild(tinyxml2::XMLElement* child)
    {
        const char* key = KeyOf(child);
        CSlot* slot = key ? m_children.Find(key) : nullptr;
        if (!slot)
            return;
        if (--slot->count == 0) {
            m_children.Erase(key);
            return;
        }
        // When another child is first, the lower count is all that changes, and the key still
        // views a name that stays.
        if (slot->first != child)
            return;
        // Only a document with the name twice gets here: the next one of the name takes the place.
        tinyxml2::XMLElement* next = child->NextSiblingElement();
        // The search can start at the child that goes, because it was the first of its name and
        // the others come after it.
        while (next && !IsKey(next, key))
            next = next->NextSiblingElement();
        // Taken out before Erase, which ends the slot that the pointer refers to.
        const int count = slot->count;
        // The key is a view of the name of the element that goes: it is made again from the next.
        m_children.Erase(key);
        if (next)
            m_children.Insert(KeyOf(next), CSlot{next, count});
    }

    tinyxml2::XMLElement* FindChild(const char* name) const
    {
        const CSlot* slot = m_children.Find(name);
        return slot ? slot->first : nullptr;
    }

    const tinyxml2::XMLAttribute* FindAttribute(const char* name) const
    {
        const tinyxml2::XMLAttribute* const* attribute = m_attributes.Find(name);
        return attribute ? *attribute : nullptr;
    }

    // The attribute must be the last in the element's list, because the next one will be appended
    // after it.
    void AddAttribute(tinyxml2::XMLAttribute* attribute)
    {
        m_attributes.Insert(attribute->Name(), attribute);
        m_lastAttribute = attribute;
    }

    void RemoveAttribute(const char* name)
    {
        // An attribute has no link to the one before it, so the new last one is not known here.
        // LastAttribute walks the list again when it is next asked.
        if (m_lastAttribute && std::strcmp(m_lastAttribute->Name(), name) == 0)
            m_lastAttribute = nullptr;
        m_attributes.Erase(name);
    }

    // Where the next attribute goes: null when the element has none.
    tinyxml2::XMLAttribute* LastAttribute(const tinyxml2::XMLElement& element)
    {
        // The walk is needed only after the last attribute was removed; AddAttribute keeps the
        // pointer current otherwise.
        if (!m_lastAttribute)
            for (const tinyxml2::XMLAttribute* attribute = element.FirstAttribute(); attribute; attribute = attribute->Next())
                m_lastAttribute = const_cast<tinyxml2::XMLAttribute*>(attribute);
        return m_lastAttribute;
    }

private:
    bool IsKey(const tinyxml2::XMLElement* child, const char* key) const
    {
        const char* name = KeyOf(child);
        return name && std::strcmp(name, key) == 0;
    }

    int m_mode;
    TNameTable<CSlot> m_children;
    TNameTable<const tinyxml2::XMLAttribute*> m_attributes;
    tinyxml2::XMLAttribute* m_lastAttribute = nullptr; // null: not known
};

// The element is referred to, not owned, and may be null; the look-ups and writes then return
// false or null.
CXmlBaseDataObject::CXmlBaseDataObject(tinyxml2::XMLElement* element, int mode,
                                       const Containers::IConstNamedAttributes* context, bool incremental)
    : m_element(element), m_mode(mode), m_context(context), m_incremental(incremental)
{
}

CXmlBaseDataObject::~CXmlBaseDataObject() { DropIndex(); }

void CXmlBaseDataObject::SetElement(tinyxml2::XMLElement* element)
{
    // The index holds pointers into the old element and would answer for the wrong one if it
    // stayed.
    DropIndex();
    m_element = element;
}

void CXmlBaseDataObject::DropIndex()
{
    // Nothing waits for threads that got the index from GetIndex and still use it, so no other
    // thread may read this object while it is changed.
    delete m_index.exchange(nullptr, std::memory_order_acq_rel);
    // -1 means not counted; the next look-up counts again.
    m_smallEntryCount.store(-1, std::memory_order_relaxed);
}

void CXmlBaseDataObject::CountEntry(int change)
{
    // Without an index the element is small and its count exact (see GetIndex).
    const int count = m_smallEntryCount.load(std::memory_order_relaxed);
    // An unknown count stays unknown. A known one follows the writes: at 16 entries, one more
    // makes it 17, and the next look-up builds the index.
    if (count >= 0 && !m_index.load(std::memory_order_relaxed))
        m_smallEntryCount.store(count + change, std::memory_order_relaxed);
}

// Null means that the caller has to search the element itself. Const reads on several threads may
// come here at once, so the index is built under a lock and published through the atomic pointer.
CXmlBaseDataObject::CEntryIndex* CXmlBaseDataObject::GetIndex() const
{
    // Pairs with the release store below: a thread that sees the pointer also sees the filled
    // tables.
    if (CEntryIndex* index = m_index.load(std::memory_order_acquire))
        return index;
    if (!m_element)
        return nullptr;
    int count = m_smallEntryCount.load(std::memory_order_relaxed);
    if (count < 0) {
        count = CountEntriesUpToThreshold(*m_element);
        // Threads that count at the same time store the same number, so this needs no lock.
        m_smallEntryCount.store(count, std::memory_order_relaxed);
    }
    if (count <= kIndexedEntriesThreshold)
        return nullptr;
    std::lock_guard lock(m_indexLock);
    CEntryIndex* index = m_index.load(std::memory_order_acquire);
    // Looked at again under the lock, as another thread may have built the index while this one
    // waited. Once built, it stays even if the element shrinks, until DropIndex.
    if (!index) {
        index = new CEntryIndex(*m_element, m_mode);
        m_index.store(index, std::memory_order_release);
    }
    return index;
}

tinyxml2::XMLElement* CXmlBaseDataObject::FindEntryElement(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (const CEntryIndex* index = GetIndex())
        return index->FindChild(name);
    // Outside the typed-element mode the tag itself is the entry name, so tinyxml2's own search
    // will do.
    if (m_mode != kXmlTypedElementMode)
        return m_element->FirstChildElement(name);
    for (tinyxml2::XMLElement* child = m_element->FirstChildElement(); child; child = child->NextSiblingElement()) {
        const char* entryName = child->Attribute(kNameAttribute);
        if (entryName && std::strcmp(entryName, name) == 0)
            return child;
    }
    return nullptr;
}

// The callers have checked that the element and the name are not null.
const tinyxml2::XMLAttribute* CXmlBaseDataObject::FindValueAttribute(const char* name) const
{
    if (const CEntryIndex* index = GetIndex())
        return index->FindAttribute(name);
    return m_element->FindAttribute(name);
}

tinyxml2::XMLElement* CXmlBaseDataObject::InsertEntryElement(const char* elementName, const char* entryName)
{
    tinyxml2::XMLElement* child = m_element->InsertNewChildElement(elementName);
    // The name has to be set before the index sees the child, since in this mode it is the key.
    if (m_mode == kXmlTypedElementMode)
        child->SetAttribute(kNameAttribute, entryName);
    // Only an existing index is updated. GetIndex could build one here that already holds the new
    // child, and AddChild would then count it twice.
    if (CEntryIndex* index = m_index.load(std::memory_order_relaxed))
        index->AddChild(child);
    CountEntry(+1);
    return child;
}

void CXmlBaseDataObject::DeleteEntryElement(tinyxml2::XMLElement* child)
{
    // Comes before DeleteChild, because the index reads the child's name and siblings and may hold
    // that name as its key.
    if (CEntryIndex* index = m_index.load(std::memory_order_relaxed))
        index->RemoveChild(child);
    CountEntry(-1);
    m_element->DeleteChild(child);
}

// The text belongs to the document and is good only until the entry is changed or removed.
const char* CXmlBaseDataObject::GetEntryText(const char* name) const
{
    if (!m_element || !name)
        return nullptr;
    if (m_mode == kXmlAttributeMode) {
        const tinyxml2::XMLAttribute* attribute = FindValueAttribute(name);
        return attribute ? attribute->Value() : nullptr;
    }
    // GetText gives null for an element without text, and also for one that begins with a child
    // element, as a stored object may.
    const tinyxml2::XMLElement* element = FindEntryElement(name);
    return element ? element->GetText() : nullptr;
}

std::vector<std::string> CXmlBaseDataObject::GetEntryNames() const
{
    std::vector<std::string> names;
    if (!m_element)
        return names;
    // Keeps a name that occurs several times to one place in the list, that of its first
    // occurrence.
    TNameTable<bool> seen;
    const auto add = [&](const char* name) {
        if (name && seen.Insert(name, true).second)
            names.emplace_back(name);
    };
    if (m_mode == kXmlAttributeMode)
        for (const tinyxml2::XMLAttribute* attribute = m_element->FirstAttribute(); attribute; attribute = attribute->Next())
            add(attribute->Name());
    for (const tinyxml2::XMLElement* child = m_element->FirstChildElement(); child; child = child->NextSiblingElement())
        add(m_mode == kXmlTypedElementMode ? child->Attribute(kNameAttribute) : child->Name());
    return names;
}

const char* CXmlBaseDataObject::GetElementName() const
{
    return m_element ? m_element->Name() : nullptr;
}

bool CXmlBaseDataObject::HasAttribute(const char* name) const
{
    if (!m_element || !name)
        return false;
    // In attribute mode values are attributes but objects are child elements, so a name can be in
    // either place.
    if (m_mode == kXmlAttributeMode && FindValueAttribute(name))
        return true;
    return FindEntryElement(name) != nullptr;
}

bool CXmlBaseDataObject::RemoveAttribute(const char* name)
{
    if (!m_element)
        return false;
    // True means that no entry of a null name is left to remove; a name that is not found also
    // gives true. Only a missing element gives false.
    if (!name)
        return true;
    if (m_mode == kXmlAttributeMode && FindValueAttribute(name)) {
        // The index goes first: its key is a view of the name that DeleteAttribute frees.
        if (CEntryIndex* index = m_index.load(std::memory_order_relaxed))
            index->RemoveAttribute(name);
        CountEntry(-1);
        m_element->DeleteAttribute(name);
    }
    // Runs after the attribute case too, so that a value written over an object of the same name
    // in attribute mode removes the object's element.
    if (tinyxml2::XMLElement* child = FindEntryElement(name))
        DeleteEntryElement(child);
    return true;
}

void CXmlBaseDataObject::Clear()
{
    if (!m_element)
        return;
    DropIndex();
    // The other modes keep the element's attributes. In typed-element mode one of them is the
    // "name" by which a parent finds a nested object.
    if (m_mode == kXmlAttributeMode) {
        while (const tinyxml2::XMLAttribute* attribute = m_element->FirstAttribute()) {
            // Copied because the attribute's own name is freed along with it.
            const std::string name = attribute->Name();
            m_element->DeleteAttribute(name.c_str());
        }
    }
    m_element->DeleteChildren();
}

bool CXmlBaseDataObject::CanWrite(const char* name) const
{
    if (!m_element || !name)
        return false;
    // Entry names become element and attribute names outside the typed-element mode.
    return m_mode == kXmlTypedElementMode || IsXmlName(name);
}

// Stores a value text under the entry; kindElement names the element of the typed-element mode.
bool CXmlBaseDataObject::StoreText(const char* name, const char* text, const char* kindElement)
{
    // The old entry is freed here, so neither name nor text may point into it.
    RemoveAttribute(name); // a value written again goes last, as an object written again does
    switch (m_mode) {
    case kXmlAttributeMode:
        // tinyxml2 would walk every attribute to append one: a large element appends after its last.
        if (CEntryIndex* index = m_index.load(std::memory_order_relaxed))
            index->AddAttribute(AppendXmlAttribute(*m_element, index->LastAttribute(*m_element), name, text));
        else
            m_element->SetAttribute(name, text);
        CountEntry(+1);
        break;
    case kXmlElementMode:
        // The entry name is also the tag here; the second argument matters only in typed-element
        // mode.
        InsertEntryElement(name, name)->SetText(text);
        break;
    case kXmlTypedElementMode:
        InsertEntryElement(kindElement, name)->SetText(text);
        break;
    default:
        break; // other modes write nothing
    }
    return true;
}

bool CXmlBaseDataObject::WriteString(const char* name, const char* text)
{
    if (!CanWrite(name))
        return false;
    // A null text is stored as an empty one, so the entry exists and reads back as "".
    return StoreText(name, text ? text : "", kKindElementString);
}

bool CXmlBaseDataObject::WriteInt(const char* name, const int& value)
{
    CNumberText text;
    // The order matters: StoreText, which removes the old entry, runs only after the name and the
    // number have passed, so a refused write leaves the old value in place.
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementInt);
}

bool CXmlBaseDataObject::WriteInt64(const char* name, const std::int64_t& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementInt64);
}

bool CXmlBaseDataObject::WriteFloat(const char* name, const float& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementFloat);
}

bool CXmlBaseDataObject::WriteDouble(const char* name, const double& value)
{
    CNumberText text;
    return CanWrite(name) && FormatNumber(value, text) && StoreText(name, text.text, kKindElementDouble);
}

bool CXmlBaseDataObject::WriteBool(const char* name, const bool& value)
{
    // Digits rather than words, because the stream extraction in ParseNumber reads a bool as a
    // number.
    return CanWrite(name) && StoreText(name, value ? "1" : "0", kKindElementBool);
}

bool CXmlBaseDataObject::WriteData(const char* name, const void* data, const std::uint64_t& size)
{
    if (!CanWrite(name))
        return false;
    char* text = Base64Encode(data, size);
    // Returning before StoreText leaves the old entry as it was.
    if (!text)
        return false;
    StoreText(name, text, kKindElementData);
    // tinyxml2 has made its own copy of the text by now.
    delete[] text;
    return true;
}

bool CXmlBaseDataObject::WriteObject(const char* name, const ISerialize& object)
{
    if (!CanWrite(name))
        return false;
    RemoveAttribute(name);
    // An object becomes a child element in attribute mode as well, since an attribute cannot hold
    // entries of its own.
    tinyxml2::XMLElement* child = InsertEntryElement(m_mode == kXmlTypedElementMode ? kKindElementObject : name, name);
    CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    return object.SerializeTo(nested); // the element stays even when this fails
}

template <class T>
bool CXmlBaseDataObject::ReadNumber(const char* name, T& value) const
{
    const char* text = GetEntryText(name);
    // Without text the caller's value stays as it was, so a default set beforehand survives.
    if (!text)
        return false;
    ParseNumber(text, value);
    return true;
}

bool CXmlBaseDataObject::ReadInt(const char* name, int& value) const
{
    // The kind of the stored number is not checked: an entry written as the double 3.5 reads as
    // the int 3.
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadInt64(const char* name, std::int64_t& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadFloat(const char* name, float& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadDouble(const char* name, double& value) const
{
    return ReadNumber(name, value);
}

bool CXmlBaseDataObject::ReadBool(const char* name, bool& value) const
{
    const char* text = GetEntryText(name);
    if (!text)
        return false;
    ParseNumber(text, value);
    return true;
}

bool CXmlBaseDataObject::ReadString(const char* name, char*& text) const
{
    // Tells a missing entry, which fails and leaves text alone, from one without text, which reads
    // as "". The caller owns the result and frees it with delete[].
    if (!HasAttribute(name))
        return false;
    const char* stored = GetEntryText(name);
    text = CopyText(stored ? stored : "");
    return true;
}

bool CXmlBaseDataObject::ReadData(const char* name, char*& data, std::uint64_t& size) const
{
    if (!HasAttribute(name))
        return false;
    const char* text = GetEntryText(name);
    if (!text) {
        data = nullptr; // an entry without text: an empty block
        return true;
    }
    // Text that is not base64 gives a null block; the size stays as it was.
    std::uint64_t decoded = 0;
    data = Base64Decode(text, decoded);
    if (data)
        size = decoded;
    return true;
}

bool CXmlBaseDataObject::ReadData(const char* name, char*& data, int& size) const
{
    if (!HasAttribute(name)) {
        // Unlike the 64-bit overload, this one sets the size to 0 whenever it gives no data.
        size = 0;
        return false;
    }
    const char* text = GetEntryText(name);
    if (!text) {
        data = nullptr;
        size = 0;
        return true;
    }
    int decoded = 0;
    data = Base64Decode(text, decoded);
    size = data ? decoded : 0;
    return true;
}

bool CXmlBaseDataObject::ReadDataToBuffer(const char* name, void* buffer, std::uint64_t& size) const
{
    if (!HasAttribute(name))
        return false;
    const char* text = GetEntryText(name);
    if (!text)
        return true;
    // Text that is not base64 decodes to nothing.
    const std::uint64_t length = std::strlen(text);
    const std::uint64_t decoded = IsValidBase64(text, length) ? Base64DecodedSize(text, length) : 0;
    // A null buffer asks for the size only, so a caller can query, allocate and call again.
    if (buffer) {
        // For 10 stored bytes and a buffer of 4, size becomes 10, the result is false and the
        // buffer is not touched.
        if (size < decoded) {
            size = decoded;
            return false;
        }
        if (decoded)
            Base64DecodeInto(buffer, text);
    }
    size = decoded;
    return true;
}

bool CXmlBaseDataObject::ReadObject(const char* name, IDeSerialize& object) const
{
    // Only child elements are searched: in attribute mode a plain value of this name is no object
    // and gives false.
    tinyxml2::XMLElement* child = FindEntryElement(name);
    if (!child)
        return false;
    // The nested object has an index of its own, which lasts only for this call.
    const CXmlBaseDataObject nested(child, m_mode, m_context, m_incremental);
    return object.DeSerializeFrom(nested);
}

// ---- stored elements

CXmlStoredElement::CXmlStoredElement(int mode)
    : m_document(std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE)), m_mode(mode)
{
}

// Defined where tinyxml2's document type is complete, as deleting it through the unique_ptr
// requires.
CXmlStoredElement::~CXmlStoredElement() = default;

const tinyxml2::XMLElement* CXmlStoredElement::Root() const { return m_document->FirstChildElement(); }

std::shared_ptr<const CXmlStoredElement> CXmlStoredElement::Copy(const IReadDataStream& stream)
{
    // Only a stream of this XML kind, with an element, can be copied; others give null.
    const auto* xml = dynamic_cast<const CXmlBaseDataObject*>(&stream);
    if (!xml || !xml->m_element)
        return nullptr;
    std::shared_ptr<CXmlStoredElement> copy(new CXmlStoredElement(xml->m_mode));
    // A node belongs to the document that made it, so the copy is built for the new document and
    // later changes to the stream do not reach it.
    copy->m_document->InsertEndChild(CloneXmlNode(*xml->m_element, *copy->m_document));
    return copy;
}

std::shared_ptr<const CXmlStoredElement> CXmlStoredElement::Parse(const std::string& text, int mode)
{
    std::shared_ptr<CXmlStoredElement> parsed(new CXmlStoredElement(mode));
    if (ParseXmlDocument(*parsed->m_document, text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    // The text must hold exactly one top-level node, an element: "<a/><b/>" parses but is refused
    // here, as is an element with a comment before it.
    const tinyxml2::XMLNode* first = parsed->m_document->FirstChild();
    if (!first || first != parsed->m_document->LastChild() || !first->ToElement())
        return nullptr;
    return parsed;
}

std::string CXmlStoredElement::Print() const
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    m_document->Print(&printer);
    // CStrSize counts the terminator: for "<a/>" it is 5, and the string gets 4 characters.
    return std::string(printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool CXmlStoredElement::Restore(IWriteDataStream& stream) const
{
    auto* xml = dynamic_cast<CXmlBaseDataObject*>(&stream);
    const tinyxml2::XMLElement* source = Root();
    // The mode must match because the same entries are laid out differently in each. All checks
    // come before the first change, so a refusal leaves the stream as it was.
    if (!xml || !xml->m_element || xml->m_mode != m_mode || !source)
        return false;
    tinyxml2::XMLElement& target = *xml->m_element;
    // Dropped before the attributes and children that the index points to are deleted.
    xml->DropIndex();
    while (const tinyxml2::XMLAttribute* attribute = target.FirstAttribute()) {
        const std::string name = attribute->Name();
        target.DeleteAttribute(name.c_str());
    }
    target.DeleteChildren();
    // Needs the target emptied first, as it appends without looking for equal names. The target
    // keeps its own tag name.
    CopyXmlAttributes(*source, target);
    for (const tinyxml2::XMLNode* child = source->FirstChild(); child; child = child->NextSibling())
        target.InsertEndChild(CloneXmlNode(*child, *target.GetDocument()));
    return true;
}

// ---- documents

CXmlDocHolder::CXmlDocHolder() : m_document(new tinyxml2::XMLDocument(true, tinyxml2::PRESERVE_WHITESPACE)) {}

CXmlDocHolder::~CXmlDocHolder()
{
    delete m_document;
}

CXmlDataObject::CXmlDataObject(const char* rootName, int mode) : CXmlBaseDataObject(nullptr, mode)
{
    m_document->InsertEndChild(m_document->NewDeclaration());
    // A root name that cannot be read back leaves the object without an element, and its writes
    // then return false.
    if (IsXmlName(rootName))
        SetElement(m_document->InsertEndChild(m_document->NewElement(rootName))->ToElement());
}

CXmlDataObject::CXmlDataObject(const CXmlDataObject& other)
    : CXmlDocHolder(), CXmlBaseDataObject(nullptr, other.m_mode, other.m_context, other.m_incremental)
{
    // The copy goes through text: the other document is printed and parsed into this one, so the
    // two share no nodes. If the parse fails, the copy has no element.
    tinyxml2::XMLPrinter printer(nullptr, true);
    other.m_document->Print(&printer);
    if (ParseXmlDocument(*m_document, printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1)) ==
        tinyxml2::XML_SUCCESS)
        SetElement(m_document->FirstChildElement());
}

bool CXmlDataObject::LoadFile(const char* path)
{
    // The element and its index point into the document, so they are let go before it is cleared.
    // A load that fails therefore leaves the object empty instead of keeping its old content.
    SetElement(nullptr);
    m_document->Clear();
    if (!path)
        return false;
    std::string text;
    std::string problem;
    if (!System::ReadRegularFileText(path, kMaxXmlFileSize, text, problem)) {
        // A missing file is an ordinary first run; anything else is worth a line.
        if (System::FileExists(path))
            std::fprintf(stderr, "Corvel: Error: the file \"%s\" %s\n", path, problem.c_str());
        return false;
    }
    if (ParseXmlDocument(*m_document, text.data(), text.size()) != tinyxml2::XML_SUCCESS)
        return false;
    SetElement(m_document->FirstChildElement());
    // A file that parses but holds no element counts as a failure.
    return m_element != nullptr;
}

bool CXmlDataObject::Parse(const char* text, int length)
{
    SetElement(nullptr);
    m_document->Clear();
    // -1 stands for a null-terminated text; other negative lengths are refused, but only after the
    // old content has gone.
    if (!text || length < -1)
        return false;
    const std::size_t size = length == -1 ? std::strlen(text) : static_cast<std::size_t>(length);
    if (ParseXmlDocument(*m_document, text, size) != tinyxml2::XML_SUCCESS)
        return false;
    SetElement(m_document->FirstChildElement());
    return m_element != nullptr;
}

bool CXmlDataObject::SaveFile(const char* path) const
{
    if (!path)
        return false;
    // Files are printed with line breaks and indentation; the copies and strings made elsewhere
    // here use the compact form.
    tinyxml2::XMLPrinter printer(nullptr, false);
    m_document->Print(&printer);
    return System::SaveFileAtomically(path, printer.CStr(), static_cast<std::size_t>(printer.CStrSize() - 1));
}

bool CXmlDataObject::PrintToString(char*& text) const
{
    tinyxml2::XMLPrinter printer(nullptr, true);
    m_document->Print(&printer);
    // The caller frees the text with delete[].
    text = CopyText(printer.CStr());
    return true;
}

// ---- escaping

char* EscapeXmlString(const char* text)
{
    // Null and empty text both give null, so the caller has to be ready for null; any other result
    // is freed with delete[].
    if (!text || !*text)
        return nullptr;
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    const std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        // With a signed char, bytes of 0x80 and above would be negative, pass the test below and
        // index outside kHex.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) {
            // A line feed, 0x0A, becomes "&#x0A;": the high half gives "0" and the low half "A".
            out += "&#x";
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
            out += ';';
            continue;
        }
        switch (c) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&':
            if (i + 2 < length && text[i + 1] == '#' && text[i + 2] == 'x') {
                // A character reference stays as it is, up to its ";".
                const char* end = std::strchr(text + i, ';');
                // For "&#x41;b" at i = 0, stop is 5: six characters are copied and the loop goes
                // on at "b". Without a ";" the rest of the text is copied unescaped.
                const std::size_t stop = end ? static_cast<std::size_t>(end - text) : length - 1;
                out.append(text + i, stop - i + 1);
                i = stop;
            } else {
                // Only hexadecimal references are spared: "&amp;" in the input becomes
                // "&amp;amp;".
                out += "&amp;";
            }
            break;
        default: out += static_cast<char>(c); break;
        }
    }
    return CopyText(out.c_str());
}

} // namespace Corvel::Serialization
