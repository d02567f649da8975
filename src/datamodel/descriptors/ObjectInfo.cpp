/*
 * Holds the name, comment and metadata factory of a descriptor as its own copies and tells
 * listeners about changes. The protected copy helpers change the data silently, while the public
 * setters call them or replace one item and then notify once. This split lets derived descriptors
 * copy their own part before the event goes out.
 */
#include "datamodel/descriptors/ObjectInfo.h"

#include "core/text/StringFunctions.h"

#include <cstring>
#include <memory>

namespace Corvel::DataModel {

namespace {

const Runtime::IClonableNamedObjectsFactory* CloneFactory(const Runtime::IClonableNamedObjectsFactory* factory)
{
    return factory ? factory->Clone() : nullptr;
}

// Replaces target by a copy of text unless it already is that very pointer.
void ReplaceText(char*& target, const char* text)
{
    if (target == text)
        return;
    Core::SetOwnedString(target, text);
}

} // namespace

CObjectInfo::CObjectInfo(const char* name, const char* comment, const Runtime::IClonableNamedObjectsFactory* factory)
{
    SetObjectInfo(name, comment, factory);
}

CObjectInfo::CObjectInfo(const IConstObjectInfo& other)
{
    SetObjectInfo(other.GetName(), other.GetComment(), other.GetNamedObjectsFactory());
}

// The event provider is not copied, so listeners of the source do not hear about changes to the
// copy.
CObjectInfo::CObjectInfo(const CObjectInfo& other) : IConstObjectInfo(), IObjectInfo()
{
    SetObjectInfo(other.m_name, other.m_comment, other.m_factory.Get());
}

void CObjectInfo::SetObjectInfo(const char* name, const char* comment, const Runtime::IClonableNamedObjectsFactory* factory)
{
    // No destructor runs for a descriptor whose construction fails: the copies are owned until
    // all of them are made, and made before the old ones go (the new may be the old).
    std::unique_ptr<char[]> ownedName(Core::DuplicateString(name));
    std::unique_ptr<char[]> ownedComment(Core::DuplicateString(comment));
    // The clone is made before the held factory is replaced, and the 1 marks it as owned by this
    // descriptor.
    m_factory.Set(CloneFactory(factory), 1);
    delete[] m_name;
    delete[] m_comment;
    m_name = ownedName.release();
    m_comment = ownedComment.release();
}

CObjectInfo& CObjectInfo::operator=(const CObjectInfo& other)
{
    if (this != &other)
        Assign(&other);
    return *this;
}

CObjectInfo::~CObjectInfo()
{
    delete[] m_name;
    delete[] m_comment;
}

void CObjectInfo::SetName(const char* name)
{
    // The event follows even when the text is the pointer already held, so listeners cannot take
    // it as proof of a change.
    ReplaceText(m_name, name);
    NotifyInfoChanged();
}

void CObjectInfo::SetComment(const char* comment)
{
    ReplaceText(m_comment, comment);
    NotifyInfoChanged();
}

void CObjectInfo::SetNamedObjectsFactory(const Runtime::IClonableNamedObjectsFactory* factory)
{
    m_factory.Set(CloneFactory(factory), 1);
    NotifyInfoChanged();
}

void CObjectInfo::AttachNamedObjectsFactory(const Runtime::IClonableNamedObjectsFactory* factory, bool owned)
{
    // With owned false the caller must keep the factory alive for as long as it is attached here.
    m_factory.Set(factory, owned ? 1 : 0);
    NotifyInfoChanged();
}

void CObjectInfo::CopyNameAndComment(const IConstObjectInfo& other)
{
    // Copy before freeing: other may be this descriptor.
    std::unique_ptr<char[]> name(Core::DuplicateString(other.GetName()));
    // If this second copy throws, the first is freed by its holder and the old texts are still in
    // place.
    char* comment = Core::DuplicateString(other.GetComment());
    delete[] m_name;
    delete[] m_comment;
    m_name = name.release();
    m_comment = comment;
}

void CObjectInfo::CopyObjectInfo(const IConstObjectInfo& other)
{
    CopyNameAndComment(other);
    m_factory.Set(CloneFactory(other.GetNamedObjectsFactory()), 1);
}

void CObjectInfo::CopyFrom(const IConstObjectInfo& other)
{
    CopyObjectInfo(other);
    // Sent after name, comment and factory are all replaced, so a listener does not see a
    // half-copied descriptor.
    NotifyInfoChanged();
}

void CObjectInfo::SetNameAndComment(const IConstObjectInfo& other)
{
    CopyNameAndComment(other);
    NotifyInfoChanged();
}

void CObjectInfo::Assign(const CObjectInfo* other)
{
    // The qualified call skips overrides in derived classes and copies just the name, comment and
    // factory.
    if (other)
        CObjectInfo::CopyFrom(static_cast<const IConstObjectInfo&>(*other));
}

bool CObjectInfo::Equals(const IConstObjectInfo& other) const
{
    // The getters give "" for a missing text, so a descriptor without a name equals one whose name
    // is empty.
    return std::strcmp(GetName(), other.GetName()) == 0 && std::strcmp(GetComment(), other.GetComment()) == 0;
}

} // namespace Corvel::DataModel
