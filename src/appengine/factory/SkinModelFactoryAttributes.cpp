// The attribute groups that model elements share: descriptor, range and value texts, enabled and
// reversed states, refresh periods; a setting the skin refers to is published as a model object
// of its own (the identifier, a point and the setting's name).
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/factory/SkinModelFactorySettings.h"

#include "appengine/parser/AttributeReaders.h"
#include "appengine/factory/FileLoaderFactory.h"
#include "core/objects/ClassIds.h"
#include "core/objects/ObjectRegistry.h"
#include "core/text/StringFunctions.h"
#include "core/text/StringTokenizer.h"
#include "datamodel/descriptors/EnumValuesBuilderString.h"
#include "datamodel/values/ValueWrappers.h"
#include "math/ResponseCurves.h"

#include <cmath>
#include <string>

namespace Corvel::AppEngine {

using Containers::IConstNamedAttributes;
using DataModel::Objects::CEnumToText;
using DataModel::Objects::CParamInfo;
using DataModel::Objects::CParamValueToText;
using DataModel::Objects::CStringInfo;
using DataModel::Objects::IParamInfo;

namespace {

// Builds the attribute name for a nested group. The prefix must bring its own dot: "cutoff." and
// "max" give "cutoff.max". A null prefix counts as empty, but name must not be null.
std::string Prefixed(const char* prefix, const char* name)
{
    return std::string(Core::OrEmpty(prefix)) + name;
}

// A finite number, else fallback: a range or default must never become NaN or infinite.
double GetFiniteAttribute(const IConstNamedAttributes& attributes, const std::string& name, double fallback)
{
    const double value = GetDoubleAttribute(attributes, name.c_str(), fallback);
    // The fallback itself is not checked. Callers pass the value the info already holds, so a bad
    // number leaves that value as it was.
    return std::isfinite(value) ? value : fallback;
}

// Returns one less than the number of values, which is the distance from the first value to the
// last: "a;b;c" gives 2. Null and empty text both give 0.
int CountSeparators(const char* text)
{
    int count = 0;
    for (const char* c = text; c && *c; ++c)
        count += *c == ';';
    return count;
}

} // namespace

// Name and comment are replaced only when their attributes exist. Locking, persistence and file
// loaders are first collected in one metadata object, which goes to the info at the end. A bad
// file loader makes the result false but does not stop the rest.
bool CSkinModelFactory::ApplyObjectInfoAttributes(DataModel::IObjectInfo& info, const IConstNamedAttributes& attributes,
                                                  const char* prefix)
{
    if (const char* name = attributes.GetAttribute(Prefixed(prefix, "name").c_str()))
        info.SetName(name);
    if (const char* comment = attributes.GetAttribute(Prefixed(prefix, "comment").c_str()))
        info.SetComment(comment);
    DataModel::Objects::CMTSharedMetadata metadata;
    bool changed = false;
    bool result = true;
    const std::string lockedName = Prefixed(prefix, "locked");
    if (const char* locked = attributes.GetAttribute(lockedName.c_str())) {
        // There are three cases: "always" sets a permanent lock, "never" adds nothing, just like a
        // missing attribute, and other texts are read as a boolean.
        if (std::string_view(locked) == "always") {
            metadata.SetAlwaysLocked();
            changed = true;
        } else if (std::string_view(locked) != "never") {
            metadata.AddLockedMetadata(IsAttributeTrue(attributes, lockedName.c_str()));
            changed = true;
        }
    }
    if (const char* lockContext = attributes.GetAttribute(Prefixed(prefix, "lock_context").c_str())) {
        metadata.AddLockContextMetadata(lockContext);
        changed = true;
    }
    const char* persistenceContext = attributes.GetAttribute(Prefixed(prefix, "persistence_context").c_str());
    // An empty persistence context is ignored, whereas an empty lock_context is still added, since
    // that one is tested only for null.
    if (!Core::IsStringEmpty(persistenceContext)) {
        metadata.AddPersistenceContextMetadata(persistenceContext);
        changed = true;
    }
    const char* fileTypes = attributes.GetAttribute(Prefixed(prefix, "load_file_types").c_str());
    if (!Core::IsStringEmpty(fileTypes)) {
        Core::CCharString list(fileTypes);
        Core::CStringTokenizer entry(list, ';');
        // Each type needs an attribute that names its loader class. The list "*.wav;*.*" looks for
        // "wav_file_loader" and "ANY_file_loader", both with the prefix in front.
        for (entry.First(); !entry.IsDone(); entry.Next()) {
            std::string type(entry.GetString());
            // Has to be tested before the "*." case, which would match too and leave "*" as the
            // type.
            if (type == "*.*")
                type = "ANY";
            else if (type.rfind("*.", 0) == 0)
                type.erase(0, 2);
            const std::string loaderName = Prefixed(prefix, (type + "_file_loader").c_str());
            const char* loader = attributes.GetAttribute(loaderName.c_str());
            if (Core::IsStringEmpty(loader)) {
                Log(Core::IMessageLog::kError, ("missing " + loaderName + " attribute").c_str());
                result = false;
            } else if (Runtime::IsObjectRegistered(loader, Guids::kIDynamicPropertyValueLoader)) {
                AddFileLoader(metadata, loaderName.c_str(), loader);
                changed = true;
            } else {
                Log(Core::IMessageLog::kError, (std::string(loader) + ": invalid file loader type").c_str());
                result = false;
            }
        }
    }
    // Without this test, an element with none of these attributes would replace the info's present
    // factory with empty metadata.
    if (changed)
        info.SetNamedObjectsFactory(&metadata);
    return result;
}

void CSkinModelFactory::AddFileLoader(DataModel::Objects::CMTSharedMetadata& metadata, const char* name, const char* classId)
{
    metadata.AddFactory(CFileLoaderFactory(name, classId));
}

// Adds the dot that ApplyObjectInfoAttributes expects in its prefix: "value_format" reads
// "value_format.name", "value_format.comment" and so on.
bool CSkinModelFactory::ApplySubObjectInfoAttributes(DataModel::IObjectInfo& info, const IConstNamedAttributes& attributes,
                                                     const char* name)
{
    return ApplyObjectInfoAttributes(info, attributes, (std::string(Core::OrEmpty(name)) + ".").c_str());
}

// The info must already hold a usable range, because its present values stand in for missing or
// non-finite attributes. Such a number does not change the result, which reports only the object
// info part.
bool CSkinModelFactory::ApplyRangeAttributes(IParamInfo& info, const IConstNamedAttributes& attributes, const char* name)
{
    const std::string prefix = std::string(Core::OrEmpty(name)) + ".";
    const bool result = ApplyObjectInfoAttributes(info, attributes, prefix.c_str());
    info.SetMax(GetFiniteAttribute(attributes, prefix + "max", info.GetMax()));
    info.SetMin(GetFiniteAttribute(attributes, prefix + "min", info.GetMin()));
    info.SetDefaultValue(GetFiniteAttribute(attributes, prefix + "default", info.GetDefaultValue()));
    return result;
}

// A rejected format is only a warning: the converter keeps the format it had and the method still
// returns true.
bool CSkinModelFactory::ApplyValueFormatAttributes(CParamValueToText& converter, const IConstNamedAttributes& attributes,
                                                   const char* prefix)
{
    if (const char* format = attributes.GetAttribute(Prefixed(prefix, "value_format").c_str())) {
        // The text becomes part of a printf format: only one numeric conversion may come of it.
        if (std::strlen(format) <= kMaxValueFormatLength && DataModel::IsValidValueFormat(format)) {
            converter.SetValueFormat(format);
        } else {
            std::string text = m_parser.GetCurrentElementName();
            text += ", '";
            // Cuts the quoted text at the same limit, so that an overlong attribute cannot flood
            // the log; the dots show that it was cut.
            text.append(format, std::min<std::size_t>(std::strlen(format), kMaxValueFormatLength));
            if (std::strlen(format) > kMaxValueFormatLength)
                text += "...";
            text += "' : Invalid value format. Using default.";
            Log(Core::IMessageLog::kWarning, text.c_str());
        }
    }
    if (const char* content = attributes.GetAttribute(Prefixed(prefix, "content").c_str()))
        converter.SetContent(content);
    // These settings are written on each call, even when their attributes are missing, unlike the
    // format and content above. A missing significant_digits gives -1.
    converter.SetValueSuffix(IsAttributeTrue(attributes, Prefixed(prefix, "value_suffix").c_str()));
    converter.SetDropTrailingZeros(IsAttributeTrue(attributes, Prefixed(prefix, "drop_trailing_zeros").c_str()));
    converter.SetSignificantDigits(GetIntAttribute(attributes, Prefixed(prefix, "significant_digits").c_str(), -1));
    converter.SetAddSpaceAfterValue(IsAttributeTrue(attributes, Prefixed(prefix, "add_space_after_value").c_str()));
    return true;
}

// Works in a fixed order: type, numeric range, object info, then the conversion between values and
// text, and last a default given as text. Later steps rely on earlier ones, for instance the
// enumeration range on the minimum.
bool CSkinModelFactory::ApplyParamInfoAttributes(IParamInfo& info, const IConstNamedAttributes& attributes, const char* prefix)
{
    const std::string typeName = Prefixed(prefix, "type");
    info.SetType(DataModel::ReadParamTypeAttribute(attributes, typeName.c_str(), info.GetType()));
    // Set before min and max are read, so 0 to 1 is only the starting range for these types and
    // explicit attributes still override it.
    if (info.GetType() == DataModel::kParamTypeBoolean || info.GetType() == DataModel::kParamTypeTrigger) {
        info.SetMin(0);
        info.SetMax(1);
    }
    // Must be remembered here, because once SetMax has run the info no longer tells a maximum from
    // the skin from one it already had.
    const bool hasMax = attributes.GetAttribute(Prefixed(prefix, "max").c_str()) != nullptr;
    info.SetMax(GetFiniteAttribute(attributes, Prefixed(prefix, "max"), info.GetMax()));
    info.SetMin(GetFiniteAttribute(attributes, Prefixed(prefix, "min"), info.GetMin()));
    info.SetDefaultValue(GetFiniteAttribute(attributes, Prefixed(prefix, "default"), info.GetDefaultValue()));
    info.SetUnit(Core::OrEmpty(attributes.GetAttribute(Prefixed(prefix, "unit").c_str())));
    bool result = ApplyObjectInfoAttributes(info, attributes, prefix);

    const char* enumValues = attributes.GetAttribute(Prefixed(prefix, "enum_values").c_str());
    // Tests the attribute text, not the type stored in the info, so an info that was already an
    // enumeration does not count unless the attribute says so.
    const bool isEnumeration = IsAttributeEqual(attributes, typeName.c_str(), "enumeration");
    const bool caseSensitive = IsAttributeTrue(attributes, Prefixed(prefix, "case_sensitive").c_str());
    // The number of texts sets the maximum: a list too long for any control is refused whole.
    int separators = CountSeparators(enumValues);
    // The list has separators + 1 values, so >= refuses it from one value above the limit; a list
    // of exactly kMaxEnumValues passes.
    if (isEnumeration && enumValues && separators >= kMaxEnumValues) {
        Log(Core::IMessageLog::kError, (std::string(m_parser.GetCurrentElementName()) +
                                        ": the enumeration list has too many values").c_str());
        // Null and 0 make the code below treat the element as having no texts, so the range
        // shrinks to the minimum alone instead of keeping a count for a refused list.
        enumValues = nullptr;
        separators = 0;
        result = false;
    }
    // The list decides the maximum: with min 0 and "a;b;c" it becomes 0 + 2 = 2. An explicit max
    // of 3 causes the warning and is then replaced by 2. The lambda reads separators by reference,
    // so it sees the 0 of a refused list.
    auto setEnumerationRange = [&]() {
        if (hasMax && info.GetMax() - info.GetMin() != separators)
            Log(Core::IMessageLog::kWarning,
                "the number of values in the enumeration list is different from specified min/max range");
        info.SetMax(info.GetMin() + separators);
    };

    const char* id = attributes.GetAttribute("id");
    std::string enumId, formatId, minId;
    // The settings carry the element's id in front: id "osc" without a prefix gives
    // "osc.enum_values", "osc.value_format" and "osc.min". Without an id the names stay empty and
    // none of the settings is live.
    if (!Core::IsStringEmpty(id)) {
        enumId = std::string(id) + "." + Prefixed(prefix, "enum_values");
        formatId = std::string(id) + "." + Prefixed(prefix, "value_format");
        minId = std::string(id) + "." + Prefixed(prefix, "min");
    }
    const bool enumLive = !enumId.empty() && IsRequired(enumId.c_str());
    const bool formatLive = !formatId.empty() && IsRequired(formatId.c_str());
    const bool minLive = !minId.empty() && IsRequired(minId.c_str());

    // A live setting can change while the model runs, so the texts need a builder instead of a
    // fixed converter. A required minimum is enough for this, although this method publishes no
    // object for it.
    if (enumLive || formatLive || minLive) {
        auto* converter = new CParamValueToText("%.1f", false, "{value}");
        ApplyValueFormatAttributes(*converter, attributes, prefix);
        auto* builder = new DataModel::Objects::CParamTextEnumValueBuilderString(&info, converter);
        builder->SetCaseSensitive(caseSensitive);
        if (isEnumeration && enumValues) {
            // Sets the range before the builder receives the list, so the info already spans the
            // right number of values by then.
            setEnumerationRange();
            builder->GetWritableInfo().SetDefaultValue(enumValues);
            builder->SetValue(enumValues);
        }
        // Only a starting name: when the list is published, an "enum_values.name" attribute read
        // below replaces it.
        builder->GetWritableInfo().SetName("Enum Values");
        if (enumLive) {
            result = ApplySubObjectInfoAttributes(builder->GetWritableInfo(), attributes, Prefixed(prefix, "enum_values").c_str()) &&
                     result;
            using Wrapper = ISkinModel::TWrapper<const char*, ISkinModel::StringI>;
            result = m_model.AddObject(enumId.c_str(), static_cast<Wrapper*>(builder), m_requiredObjects, 1) && result;
        } else {
            // The builder is needed even when its own text is not published, so the model receives
            // it in both cases.
            m_model.AddDisconnectable(builder, 1);
        }
        if (formatLive) {
            CStringInfo formatInfo(formatId.c_str());
            const bool sub = ApplySubObjectInfoAttributes(formatInfo, attributes, Prefixed(prefix, "value_format").c_str());
            // Reads the format back from the converter, so the published default is the one in
            // use, not a text that ApplyValueFormatAttributes rejected.
            formatInfo.SetDefaultValue(converter->GetValueFormat());
            auto* wrapper = DataModel::CreateCaptureValueWrapper(converter, AsConst(formatInfo), &CParamValueToText::GetValueFormat,
                                                                 &CParamValueToText::SetValueFormat);
            const bool added = m_model.AddObject(formatId.c_str(), wrapper, m_requiredObjects, 1);
            // Writing the published format changes only the converter. This command, run by the
            // wrapper's change event, makes the builder apply again so that the new format takes
            // effect.
            auto* apply = new Core::TCommand<DataModel::Objects::CParamTextEnumValueBuilderString>(
                builder, &DataModel::Objects::CParamTextEnumValueBuilderString::Apply);
            AddOwnedObject<Core::ICommand>(&m_model, apply);
            AddOwnedObject(&m_model, new CoreUtilities::CCallbackHelper(wrapper->GetValueChangedEventProvider(), *apply));
            result = sub && added && result;
        }
    } else if (isEnumeration) {
        // Nothing refers to the texts, so a fixed table will do. It starts at the minimum rounded
        // to a whole number: with min 1, "a;b" covers 1 to 2.
        auto* enumeration = new CEnumToText(Core::OrEmpty(enumValues), static_cast<int>(std::lround(info.GetMin())));
        enumeration->SetCaseSensitive(caseSensitive);
        info.SetValueToText(enumeration, true);
        setEnumerationRange();
    } else {
        auto* converter = new CParamValueToText("%.1f", false, "{value}");
        ApplyValueFormatAttributes(*converter, attributes, prefix);
        info.SetValueToText(converter, true);
    }

    const char* defaultText = attributes.GetAttribute(Prefixed(prefix, "default").c_str());
    // Comes last because it needs the converter set above. It lets the skin name the default by
    // its text: with min 0 and "sine;saw;square", "saw" stands for 1. A text that does not convert
    // leaves the numeric default as it is.
    if (enumValues && defaultText && info.GetValueToText()) {
        double value = 0;
        if (info.GetValueToText()->TextToValue(defaultText, &value) && std::isfinite(value))
            info.SetDefaultValue(value);
    }
    return result;
}

// A missing default keeps the one the info already has, and it does not affect the result.
bool CSkinModelFactory::ApplyStringInfoAttributes(DataModel::Objects::IStringInfo& info,
                                                  const IConstNamedAttributes& attributes, const char* prefix)
{
    const bool result = ApplyObjectInfoAttributes(info, attributes, prefix);
    if (const char* text = attributes.GetAttribute("default"))
        info.SetDefaultValue(text);
    return result;
}

// Empty means there is nothing to publish, either because the element has no id or because nothing
// requires the setting. Otherwise the result is the full name, such as "t1.refresh_time_ms".
std::string CSkinModelFactory::RequiredSettingId(const IConstNamedAttributes& attributes, const char* name) const
{
    const char* id = attributes.GetAttribute("id");
    if (Core::IsStringEmpty(id))
        return {};
    std::string full = std::string(id) + "." + name;
    return IsRequired(full.c_str()) ? full : std::string();
}

// A missing attribute means enabled, since only a false value switches the object off.
bool CSkinModelFactory::ApplyEnabledAttribute(Core::IEnable& object, const IConstNamedAttributes& attributes,
                                              const char* prefix)
{
    const std::string name = Prefixed(prefix, "enabled");
    object.SetEnabled(!IsAttributeFalse(attributes, name.c_str()));
    // IsEnabled() is read after SetEnabled, so the published default is the state the skin asked
    // for. The two texts stand in the order false, true.
    return PublishFlag(object, attributes, name.c_str(), "disabled;enabled", object.IsEnabled(),
                                      &Core::IEnable::IsEnabled, &Core::IEnable::SetEnabled,
                                      &object.GetEnabledChangedEventProvider());
}

// The opposite rule to ApplyEnabledAttribute: the object is reversed only if the attribute is
// true, so a missing one means normal.
bool CSkinModelFactory::ApplyReverseAttribute(DataModel::IReverse& object, const IConstNamedAttributes& attributes,
                                              const char* prefix)
{
    const std::string name = Prefixed(prefix, "reverse");
    object.SetReverse(IsAttributeTrue(attributes, name.c_str()));
    return PublishFlag(object, attributes, name.c_str(), "normal;reverse", object.IsReversed(),
                                            &DataModel::IReverse::IsReversed, &DataModel::IReverse::SetReverse,
                                            &object.GetReverseChangedEventProvider());
}

bool CSkinModelFactory::ApplyRefreshTimeAttribute(System::IRefreshTime& object, const IConstNamedAttributes& attributes,
                                                  const char* name)
{
    const char* attribute = name ? name : "refresh_time_ms";
    // Read before the attribute is applied, because it serves twice: as the value to keep when the
    // attribute is missing, and as the default of the published setting.
    const int old = object.GetRefreshTime();
    object.SetRefreshTime(GetIntAttribute(attributes, attribute, old));
    const std::string full = RequiredSettingId(attributes, attribute);
    // The period is already set at this point; only publishing is left out, and that is no
    // failure.
    if (full.empty())
        return true;
    CParamInfo info;
    info.SetName(full.c_str());
    info.SetMin(0);
    info.SetUnit("ms");
    info.SetMax(1000000);
    info.SetDefaultValue(old);
    // Runs after the limits above so that the skin can override them: "refresh_time_ms.max"
    // replaces 1000000, while the other values stay.
    const bool range = ApplyRangeAttributes(info, attributes, attribute);
    info.SetType(DataModel::kParamTypeInteger);
    auto* wrapper = DataModel::CreateCaptureValueWrapper(&object, AsConst(info), &System::IRefreshTime::GetRefreshTime,
                                                         &System::IRefreshTime::SetRefreshTime);
    const bool added = m_model.AddObject(full.c_str(), wrapper, m_requiredObjects, 1);
    return range && added;
}

namespace {

// where: the place of the element ("file:line: "), which the message names first.
template <class T>
bool RequireNames(ISkinModelExposure& required, Core::IMessageLog& log, const std::string& where, const char* id,
                  Math::TIParametrizedFunction<T>* formula)
{
    // The builders return null for a text they cannot parse, so callers may pass the result on
    // unchecked and get the message from here.
    if (!formula) {
        log.LogMessage(Core::IMessageLog::kError,
                       (where + Core::OrEmpty(id) + ": cannot create object (invalid formula)").c_str(), 0);
        return false;
    }
    // A formula keeps its names in three separate lists by the kind of object they refer to, and a
    // list may be null. The names go into the required set so that the objects the formula uses
    // are asked for.
    for (Containers::IConstValueIterator<const char*>* names :
         {formula->GetConstantParameterNames(), formula->GetFunctionParameterNames(), formula->GetBinaryFunctionParameterNames()}) {
        if (!names)
            continue;
        for (names->First(); !names->IsDone(); names->Next())
            required.AddExposedObject(names->GetValue());
        // The formula hands the iterator over to the caller, so it is deleted here once its names
        // have been read.
        delete names;
    }
    return true;
}

} // namespace

// The three overloads differ only in what the formula yields: a constant, a function or a binary
// function. They share RequireNames, and the parser's message prefix lets an error point to the
// element being parsed.
bool CSkinModelFactory::RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IConstant>* formula)
{
    return RequireNames(*m_requiredObjects, m_log, m_parser.GetMessagePrefix(), id, formula);
}

bool CSkinModelFactory::RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IFunction>* formula)
{
    return RequireNames(*m_requiredObjects, m_log, m_parser.GetMessagePrefix(), id, formula);
}

bool CSkinModelFactory::RequireFormulaObjects(const char* id, Math::TIParametrizedFunction<Math::IBinaryFunction>* formula)
{
    return RequireNames(*m_requiredObjects, m_log, m_parser.GetMessagePrefix(), id, formula);
}

} // namespace Corvel::AppEngine
