// The handlers of the elements that make sets of objects: COLLECTION and FOREACH, whose content is
// recorded and built once per item, and GROUP.
#include "appengine/factory/SkinModelFactory.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinCollections.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/values/ValueWrappers.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CParamInfo;

namespace {

// The alias of an identifier that matched pattern: each '*' of alias replaced by the text the
// corresponding '*' of the pattern matched ('?' matches one character and is not carried over).
bool MatchGroupPattern(const char* pattern, const char* text, std::vector<std::string>& runs)
{
    // The pattern must cover the whole text: when it runs out, the match holds only if the text
    // has run out too. On success runs holds one entry per '*', in pattern order. On failure it is
    // as the caller passed it, since each '*' removes the run it tried.
    if (*pattern == 0)
        return *text == 0;
    if (*pattern == '*') {
        // Tries the shortest run first, beginning with the empty one, and lengthens it until the
        // rest of the pattern fits. For "a*.*" against "a1.b.c" the first '*' takes "1" and the
        // second "b.c", so the earliest dot is the one that splits the text.
        for (const char* end = text;; ++end) {
            runs.emplace_back(text, end);
            if (MatchGroupPattern(pattern + 1, end, runs))
                return true;
            runs.pop_back();
            // The end of the text is tested after the attempt, so a '*' can also take everything
            // that is left, including nothing at all. Testing it earlier would make a trailing '*'
            // fail.
            if (*end == 0)
                return false;
        }
    }
    // Reached for '?' and ordinary characters, which both need a character to consume. Neither
    // adds to runs, so the runs stay aligned with the '*'s alone.
    if (*text == 0 || (*pattern != '?' && *pattern != *text))
        return false;
    return MatchGroupPattern(pattern + 1, text + 1, runs);
}

// Runs are used up from left to right: alias "x*_*" with runs "1" and "b" gives "x1_b". A '*' with
// no run left for it is copied as it stands, and surplus runs are ignored.
std::string RemapGroupAlias(const std::string& alias, const std::vector<std::string>& runs)
{
    std::string result;
    std::size_t next = 0;
    for (char c : alias) {
        if (c == '*' && next < runs.size())
            result += runs[next++];
        else
            result += c;
    }
    return result;
}

// Adds the object of an identifier to a group once the model is linked.
class CGroupMemberCommand : public Core::TIReturnCommand<bool> {
public:
    // The id and alias are copied because the command runs after the attribute texts it was made
    // from may be gone. The dictionary and the group are held by reference and must still exist
    // when Execute runs. Without an alias the object joins under its own id.
    CGroupMemberCommand(const IConstAppObjectsDictionary& dictionary, DataModel::IObjectsGroup& group, const char* id,
                        const char* alias)
        : m_dictionary(dictionary), m_group(group), m_id(id), m_alias(alias ? alias : id)
    {
    }
    bool Execute() override
    {
        // The lookup waits until Execute, so a group may name an object that is declared after it
        // in the skin. An object that is not found, or a group that refuses it, makes the command
        // return false.
        Runtime::IDynamicObject* object = GetTypedObject<Runtime::IDynamicObject>(m_dictionary, m_id.c_str(), true);
        return object && m_group.AddObject(m_alias.c_str(), object);
    }

private:
    const IConstAppObjectsDictionary& m_dictionary;
    DataModel::IObjectsGroup& m_group;
    std::string m_id;
    std::string m_alias;
};

// Follows the model's dictionary for a GROUP entry with '*': matching objects join the group
// under the alias pattern with each '*' replaced by what it matched.
class CGroupModelListener : public Core::IDisconnect {
public:
    // The constructor only stores its arguments. Nothing is matched and no event is listened to
    // until Connect runs.
    CGroupModelListener(IAppObjectsDictionary& dictionary, DataModel::IObjectsGroup& group, const char* pattern,
                        const char* alias)
        : m_added(this, &CGroupModelListener::OnObjectAdded), m_removed(this, &CGroupModelListener::OnObjectRemoved),
          m_dictionary(&dictionary), m_group(group), m_pattern(pattern), m_alias(alias)
    {
    }
    ~CGroupModelListener() override { Disconnect(); }

    // Brings in the objects that already exist, then listens for later ones. After Disconnect the
    // dictionary pointer is null, so a late Connect returns false instead of starting to listen
    // again.
    bool Connect()
    {
        if (!m_dictionary)
            return false;
        // Names and objects are gathered first and the iterator is finished with before the group
        // is touched, so nothing that reacts to a new group member can disturb the iteration. The
        // names are copied to outlast the iterator.
        std::vector<std::pair<std::string, Runtime::IDynamicObject*>> present;
        if (std::unique_ptr<Containers::IConstValueIterator<const char*>> it{m_dictionary->CreateNamesIterator()}) {
            for (it->First(); !it->IsDone(); it->Next())
                present.emplace_back(it->GetValue(), m_dictionary->GetObject(it->GetValue()));
        }
        // Present objects go through the same handler as later additions, so both follow the same
        // matching and alias rules. An entry whose object is null is skipped there.
        for (auto& [name, object] : present)
            OnObjectAdded(Entry{name.c_str(), object});
        m_dictionary->GetObjectAddedEventProvider()->AddListener(m_added);
        m_dictionary->GetObjectRemovedEventProvider()->AddListener(m_removed);
        m_listening = true;
        return true;
    }
    // May be called more than once: the first call clears m_dictionary and m_listening, so later
    // ones, including the one from the destructor, do nothing. Objects already in the group stay
    // in it; only the following of the dictionary ends.
    void Disconnect() override
    {
        if (m_listening && m_dictionary) {
            m_dictionary->GetObjectAddedEventProvider()->RemoveListener(&m_added);
            m_dictionary->GetObjectRemovedEventProvider()->RemoveListener(&m_removed);
        }
        m_listening = false;
        m_dictionary = nullptr;
    }

private:
    using Entry = Runtime::IConstDynamicObjectsDictionary::Entry;

    void OnObjectAdded(const Entry& entry)
    {
        std::string member;
        if (entry.object && Member(entry.name, member))
            m_group.AddObject(member.c_str(), entry.object);
    }
    // Works out the member name again from the id rather than remembering it. Pattern and alias do
    // not change after construction, so the result is the name used when the object was added. The
    // entry's object is not needed here.
    void OnObjectRemoved(const Entry& entry)
    {
        std::string member;
        if (Member(entry.name, member))
            m_group.RemoveObject(member.c_str());
    }
    // Returns false and leaves member alone when the id is null or does not match. With pattern
    // "eq*" and alias "band*", the id "eq3" yields the run "3" and the member name "band3".
    bool Member(const char* id, std::string& member) const
    {
        std::vector<std::string> runs;
        if (!id || !MatchGroupPattern(m_pattern.c_str(), id, runs))
            return false;
        member = RemapGroupAlias(m_alias, runs);
        return true;
    }

    // Both commands are bound to this object, so the listener must be removed from the event
    // providers before it is destroyed; the destructor sees to that through Disconnect.
    Core::TArgCommand<CGroupModelListener, const Entry&> m_added;
    Core::TArgCommand<CGroupModelListener, const Entry&> m_removed;
    IAppObjectsDictionary* m_dictionary;
    DataModel::IObjectsGroup& m_group;
    std::string m_pattern;
    std::string m_alias;
    // Set only once both listeners are registered, so that Disconnect does not try to remove
    // listeners that Connect never added.
    bool m_listening = false;
};

} // namespace

void CSkinModelFactory::RegisterCollectionHandlers()
{
    CSkinParser& p = m_parser;
    p.RegisterElementStartHandler("COLLECTION", this, &CSkinModelFactory::OnCollectionStart);
    p.RegisterElementEndHandler("COLLECTION", this, &CSkinModelFactory::OnCollectionEnd);
    p.RegisterElementStartHandler("FOREACH", this, &CSkinModelFactory::OnForEachStart);
    // FOREACH shares the end handler of COLLECTION: by then both have left their collection in
    // m_recordedCollection, and the remaining work is the same.
    p.RegisterElementEndHandler("FOREACH", this, &CSkinModelFactory::OnCollectionEnd);
    p.RegisterElementStartHandler("GROUP", this, &CSkinModelFactory::OnGroup);
}

void CSkinModelFactory::RegisterCollectionPreParseHandlers()
{
    CSkinParser& p = m_parser;
    // Here the two elements share the start handler as well, because this pass creates no
    // collection objects and only needs the identifiers.
    p.RegisterElementStartHandler("COLLECTION", this, &CSkinModelFactory::PreParseCollectionStart);
    p.RegisterElementStartHandler("FOREACH", this, &CSkinModelFactory::PreParseCollectionStart);
    p.RegisterElementEndHandler("COLLECTION", this, &CSkinModelFactory::PreParseCollectionEnd);
    p.RegisterElementEndHandler("FOREACH", this, &CSkinModelFactory::PreParseCollectionEnd);
}

bool CSkinModelFactory::OnCollectionStart(const IConstNamedAttributes& attributes)
{
    // Recording starts before any check, because OnCollectionEnd ends it whatever happened here.
    // If the id is missing, m_recordedCollection is not set by this handler and the end handler
    // drops the content.
    m_parser.BeginContentRecording(nullptr);
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create collection, id field is empty.");
        return false;
    }
    auto* collection = new CSkinCollection(id);
    // Keeps the collection for OnCollectionEnd, which gives it the item factory made from the
    // recorded content.
    m_recordedCollection = collection;
    if (const char* itemName = attributes.GetAttribute("item_name"))
        collection->SetItemName(itemName);
    m_model.AddObject(id, static_cast<DataModel::ICollection*>(collection), nullptr, 1);
    ApplyPersistenceAttributes(id, attributes);
    // The count is published as an object of its own, named after the collection: "tracks" gives
    // "tracks.count". PreParseCollectionStart builds the same name, so the two must be changed
    // together.
    const std::string countId = std::string(id) + ".count";
    if (IsAttributeTrue(attributes, "exposed"))
        m_exposedObjects->AddExposedObject(countId.c_str());

    // The limits are put in order before use: the minimum is at least 0, the maximum at least the
    // minimum, and the initial count lies between them. With min_count 3, max_count 1 and count
    // 10, the range becomes 3 to 3 and the initial count 3. Without a count attribute the
    // collection starts at its minimum.
    const int minCount = std::max(GetIntAttribute(attributes, "min_count", 0), 0);
    const int maxCount = std::max(GetIntAttribute(attributes, "max_count", INT_MAX), minCount);
    collection->SetRange(minCount, maxCount);
    const int initial = std::min(std::max(GetIntAttribute(attributes, "count", 0), minCount), maxCount);

    bool result = true;
    // The count object is built only if something asked for it; the collection itself works
    // without one.
    if (IsRequired(countId.c_str())) {
        CParamInfo info(DataModel::kParamTypeInteger, minCount, maxCount, initial, countId.c_str());
        result = ApplyRangeAttributes(info, attributes, "count");
        // The type is set again after the range attributes have been applied, so the count is
        // described as an integer whatever they did to the descriptor.
        info.SetType(DataModel::kParamTypeInteger);
        DataModel::Objects::CMTSharedMetadata metadata;
        CParamInfo priority(DataModel::kParamTypeBoolean, 0.0, 1.0, 1.0, "Priority");
        priority.SetValueToText(new DataModel::Objects::CEnumToText("Off;On", 0), true);
        metadata.AddParam("persistence_priority", priority);
        info.SetNamedObjectsFactory(&metadata);
        info.SetValueToText(new DataModel::Objects::CParamValueToText("%.0f", false, "{value}"), true);
        // The count stays within the element's range whatever the descriptor says.
        auto* wrapper = DataModel::CreateCaptureValueWrapper(static_cast<Containers::ICount*>(collection), AsConst(info),
                                                             &Containers::ICount::GetCount, &Containers::ICount::SetCount,
                                                             &collection->GetCountChangedEventProvider());
        // AddObject comes first in the expression, so the count is published even when its range
        // attributes were rejected; the handler still reports that failure.
        result = m_model.AddObject(countId.c_str(), wrapper, m_requiredObjects, 1) && result;
    }
    AddCollectionToPreCompile(collection);
    // The initial count is queued as a command instead of being set here, because the collection
    // gets its item factory only in OnCollectionEnd and could not build items yet.
    AddCollectionCountCommand(new Core::TArgCommandWrapper<Core::TArgCommand<CSkinCollection, int>>(
        Core::TArgCommand<CSkinCollection, int>(collection, &CSkinCollection::SetCount), initial));
    return result;
}

bool CSkinModelFactory::OnForEachStart(const IConstNamedAttributes& attributes)
{
    m_parser.BeginContentRecording(nullptr);
    // Only an absent attribute is an error here. As in OnCollectionStart, recording has already
    // begun, so the end handler can close it after this early return.
    const char* sources = attributes.GetAttribute("collection_id");
    if (!sources) {
        Log(Core::IMessageLog::kError, "Cannot create \"foreach\" collection, collection_id field is empty.");
        return false;
    }
    const char* id = attributes.GetAttribute("id");
    auto* collection = new CForEachSkinCollection(id);
    m_recordedCollection = collection;
    if (const char* itemName = attributes.GetAttribute("item_name"))
        collection->SetItemName(itemName);
    // The id is optional for FOREACH. A named collection enters the model as a read-only
    // collection; an unnamed one cannot be looked up, so it is handed over only as something to
    // disconnect.
    if (!Core::IsStringEmpty(id))
        m_model.AddObject(id, static_cast<DataModel::IConstCollection*>(collection), nullptr, 1);
    else
        m_model.AddDisconnectable(collection, 1);
    const std::string countId = std::string(Core::OrEmpty(id)) + ".count";
    if (IsAttributeTrue(attributes, "exposed"))
        m_exposedObjects->AddExposedObject(countId.c_str());
    bool result = true;
    // Unlike the count of a COLLECTION, this one is wrapped without a setter. An unnamed
    // collection gets no count object, since there is no name to derive one from.
    if (!Core::IsStringEmpty(id) && IsRequired(countId.c_str())) {
        CParamInfo info(DataModel::kParamTypeInteger, 0, INT_MAX, collection->GetCount(), countId.c_str());
        auto* wrapper = DataModel::CreateConstCaptureValueWrapper(static_cast<Containers::IConstCount*>(collection),
                                                                  AsConst(info), &Containers::IConstCount::GetCount,
                                                                  &collection->GetCountChangedEventProvider());
        result = m_model.AddObject(countId.c_str(), wrapper, m_requiredObjects, 1);
    }
    Core::CCharString list(sources);
    Core::CStringTokenizer token(list, ';');
    // Each id in the list becomes its own pre-link command, so "a;b" leads to two ConnectSource
    // calls. The sources are looked up when those commands run, not here.
    for (token.First(); !token.IsDone(); token.Next()) {
        using Command = TConnectByRefWithIdCommand<CForEachSkinCollection, DataModel::IConstCollection>;
        AddPreLinkCommand(new Command(*m_objects, collection, &CForEachSkinCollection::ConnectSource, token.GetString()));
    }
    AddCollectionToPreCompile(collection);
    return result;
}

bool CSkinModelFactory::OnCollectionEnd()
{
    // Recording is ended before anything is checked, which keeps it paired with the start handler
    // on every path. The exchange empties m_recordedCollection, so a later element whose start
    // fails cannot pick up this collection.
    std::unique_ptr<IParsedTemplate> content(m_parser.EndContentRecording(nullptr));
    CSkinCollectionBase* collection = std::exchange(m_recordedCollection, nullptr);
    if (!content || !collection)
        return true;
    std::unique_ptr<Serialization::ISerializable> state(
        m_parser.CreatePublicState(CSkinParser::kStateFilePaths | CSkinParser::kStateAttributeCheck));
    // Ownership of the content passes to the item factory through release(). The parser state is
    // only lent: it is destroyed when this handler returns. A maker, if one is set, replaces the
    // standard item factory and receives the same arguments.
    if (m_itemFactoryMaker)
        collection->SetItemFactory(m_itemFactoryMaker(&GetTargetModel(), content.release(), state.get()));
    else
        collection->SetItemFactory(new CSkinModelCollectionItemFactory(&GetTargetModel(), content.release(), state.get()));
    return true;
}

bool CSkinModelFactory::PreParseCollectionStart(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    // A persistent or exposed collection needs its count object even if no other element refers to
    // it. Marking it as required here is what makes IsRequired succeed for it in the parse pass.
    if (!Core::IsStringEmpty(id) && (IsAttributeTrue(attributes, "persistent") || IsAttributeTrue(attributes, "exposed")))
        m_requiredObjects->AddExposedObject((std::string(id) + ".count").c_str());
    // The attributes are copied and stored with the recording, because PreParseCollectionEnd needs
    // them after the start element's own attributes are out of reach.
    m_parser.BeginContentRecording(new Containers::CNamedAttributes(attributes));
    return true;
}

bool CSkinModelFactory::PreParseCollectionEnd()
{
    Containers::CNamedAttributes* recorded = nullptr;
    std::unique_ptr<IParsedTemplate> content(m_parser.EndContentRecording(&recorded));
    // Takes over the copy made in PreParseCollectionStart, so it is freed on every way out of this
    // handler.
    std::unique_ptr<Containers::CNamedAttributes> attributes(recorded);
    if (!content || !attributes)
        return true;
    const char* itemName = attributes->GetAttribute("item_name");
    // Builds the name of the parameter through which the content refers to its item. With
    // item_name "track" and id "tracks", "track_id" is set to "tracks[]"; without item_name the
    // parameter is "item_id". The "[]" takes the place of a real item's index, as there are no
    // items in this pass.
    const std::string itemId = std::string(itemName ? itemName : "item") + "_id";
    Containers::CNamedAttributes parameters;
    parameters.SetAttribute(itemId.c_str(), (std::string(Core::OrEmpty(attributes->GetAttribute("id"))) + "[]").c_str());
    if (const char* sources = attributes->GetAttribute("collection_id")) {
        Core::CCharString list(sources);
        Core::CStringTokenizer token(list, ';');
        // Each source collection gets a parameter too. For collection_id "a;b" and item_name
        // "track" these are "a_track_id" with value "a[]" and "b_track_id" with value "b[]".
        for (token.First(); !token.IsDone(); token.Next())
            parameters.SetAttribute((std::string(token.GetString()) + "_" + itemId).c_str(),
                                    (std::string(token.GetString()) + "[]").c_str());
    }
    // Plays the recorded content once through the parser, whatever the number of items, so that
    // the elements inside it are seen by this pass as well. One run is enough, because items
    // differ only in their parameters.
    std::unique_ptr<IParsedTemplateInstance> instance(content->CreateInstance(parameters, &m_parser));
    if (instance)
        instance->Continue();
    return true;
}

bool CSkinModelFactory::OnGroup(const IConstNamedAttributes& attributes)
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id)) {
        Log(Core::IMessageLog::kError, "Cannot create group, id field is empty.");
        return false;
    }
    // A group nobody asked for is skipped without an error, and none of its entries is connected.
    if (!IsRequired(id))
        return true;
    auto* group = new DataModel::CObjectsGroup();
    bool result = ApplyObjectInfoAttributes(group->GetWritableInfo(), attributes, nullptr);
    const char* aliasList = attributes.GetAttribute("object_aliases");
    const bool hasAliases = aliasList != nullptr;
    // Empty entries are kept so that aliases stay matched to ids by position. For ids "a;b;c" and
    // aliases "x;;z", "a" joins as "x" and "c" as "z".
    const std::vector<std::string> aliases = SplitListKeepingEmpty(Core::OrEmpty(aliasList));
    if (const char* ids = attributes.GetAttribute("object_ids")) {
        Core::CCharString list(ids);
        Core::CStringTokenizer token(list, ';');
        std::size_t position = 0;
        for (token.First(); !token.IsDone(); token.Next(), ++position) {
            const char* entry = token.GetString();
            const char* alias = nullptr;
            if (hasAliases && position < aliases.size()) {
                // An empty alias makes the handler report failure, but the loop goes on and the
                // entry is still added under its own id. Ids beyond the end of the alias list also
                // keep their own names, without an error.
                if (aliases[position].empty()) {
                    Log(Core::IMessageLog::kError, "Cannot create group with empty alias.");
                    result = false;
                } else {
                    alias = aliases[position].c_str();
                }
            }
            // Only a '*' turns an entry into a pattern. An entry with '?' but no '*' is looked up
            // literally, as a single id.
            if (std::string_view(entry).find('*') == std::string_view::npos) {
                AddConnectCommand(new CGroupMemberCommand(*m_objects, *group, entry, alias));
            } else {
                auto* listener = new CGroupModelListener(*m_objects, *group, entry, alias ? alias : entry);
                // The model gets the listener as something to disconnect, which ends the following
                // of the dictionary along with the model's other connections. Connect is queued
                // like the commands for single members, so both kinds of entry take effect in the
                // same phase.
                m_model.AddDisconnectable(listener, 1);
                AddConnectCommand(new Core::TReturnCommand<CGroupModelListener, bool>(listener, &CGroupModelListener::Connect));
            }
        }
    }
    // AddObject is evaluated first, so the group is published even if an attribute or alias was
    // rejected, while the failure is still returned.
    result = m_model.AddObject(id, static_cast<DataModel::IObjectsGroup*>(group), m_requiredObjects, 1) && result;
    ApplyPersistenceAttributes(id, attributes);
    return result;
}

} // namespace Corvel::AppEngine
