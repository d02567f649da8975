/*
 * Runs scripts against the group and property proxies, with real model objects behind them and
 * script dictionaries for saved state. A group lookup goes from the script through the proxy to
 * the group's object, and the handle source then maps that object to the proxy the script
 * receives. The property tests need a value that holds a function, so a small value class and its
 * factory are registered before they run. In both fixtures the last test detaches proxies to show
 * which calls raise an exception and which just answer with false or null.
 */
#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesProperties.h"
#include "appengine/script/ScriptProxiesValues.h"
#include "core/objects/ObjectsDictionary.h"
#include "datamodel/objects/ModelDynamicObject.h"
#include "math/Constants.h"
#include "serialization/TypeSerializers.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using Corvel::Runtime::IDynamicObject;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

// A custom-property value holding one function, registered under the class that stores curves in
// properties (its own module is above this one).
class CScriptFunctionValue : public virtual IDynamicPropertyValue {
public:
    CScriptFunctionValue() = default;
    // Wraps the number in a constant function, so At returns it for every x.
    explicit CScriptFunctionValue(double constant) : m_function(new Corvel::Math::CConstantFunction(constant)) {}

    // Here -1 means that no function is held, while TargetAt uses -100 for a value of another
    // class, so a failed expectation tells the two apart.
    double At(double x) const { return m_function ? m_function->Evaluate(x) : -1.0; }
    // Makes a deep copy. Each value deletes its own function through unique_ptr, so sharing the
    // pointer would free it twice. The caller owns the result.
    IDynamicPropertyValue* Clone() const override
    {
        auto* copy = new CScriptFunctionValue();
        copy->m_function.reset(m_function ? m_function->Clone() : nullptr);
        return copy;
    }
    // One point is enough for constant functions. A value of another class fails the cast and is
    // never equal.
    bool IsEqual(const IDynamicPropertyValue& other) const override
    {
        const auto* value = dynamic_cast<const CScriptFunctionValue*>(&other);
        return value && value->At(0.0) == At(0.0);
    }
    const void* GetInterface(const char*) const override { return nullptr; }
    void* GetInterface(const char*) override { return nullptr; }
    // The same identifier under which SetUpTestSuite registers the factory; the two have to agree.
    const char* GetTypeID() const override { return Corvel::Guids::kGenericPropertyValueWrapperIFunction; }
    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override
    {
        const Corvel::Serialization::CTypeSerializer serializer(m_function.get());
        // DeSerializeFrom reads under the same key, so both must change together.
        return stream.WriteObject("object", serializer);
    }
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override
    {
        Corvel::Math::IFunction* function = nullptr;
        Corvel::Serialization::TRuntimeDeSerializer<Corvel::Math::IFunction> reader(&function);
        const bool read = stream.ReadObject("object", reader);
        // Takes ownership of what the reader created. The old function goes even when the read
        // fails, and a null result leaves the value empty.
        m_function.reset(function);
        return read;
    }

private:
    std::unique_ptr<Corvel::Math::IFunction> m_function;
};

class CScriptFunctionValueFactory : public Corvel::Runtime::IObjectFactory {
public:
    void* CreateInstance(const char*, const char*) override
    {
        // The cast matters because the pointer leaves as void*. With a virtual base, the interface
        // can lie at another address than the object, and a caller casting back from void* cannot
        // correct that.
        return static_cast<IDynamicPropertyValue*>(new CScriptFunctionValue());
    }
};

// The engine's side of group lookups: the model's objects, and the proxies built for them.
class CGroupHandleSource : public IScriptObjectHandleSource {
public:
    AngelScript::asIScriptEngine* engine = nullptr;
    Corvel::Runtime::CDynamicObjectsDictionary objects;
    // Maps a model object to its proxy and the script type name of that proxy. The proxies belong
    // to the fixture's holder, not to this map.
    std::map<IDynamicObject*, std::pair<CASProxyBase*, const char*>> proxies;

    AngelScript::asIScriptEngine* GetScriptEngine() const override { return engine; }
    const Corvel::Runtime::IConstDynamicObjectsDictionary* GetModelObjects() const override { return &objects; }
    // Finds the proxy by the object's address and wraps it in a generic handle. An object without
    // an entry gives an empty handle. The declared type must fit the proxy, because CScriptHandle
    // uses it to count references and to check casts.
    AngelScript::CScriptHandle GetObjectHandle(IDynamicObject* object) override
    {
        auto found = proxies.find(object);
        if (found == proxies.end())
            return AngelScript::CScriptHandle();
        return AngelScript::CScriptHandle(found->second.first, engine->GetTypeInfoByDecl(found->second.second));
    }
};

class ScriptGroupProxyTest : public ScriptProxyFixture {
protected:
    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        source.engine = Engine();
        // The range must admit the values up to 7 that the tests store.
        for (auto* param : {&gain, &mix})
            param->GetWritableInfo().SetMax(10.0);
        AddParam("gain", &gain);
        AddParam("mix", &mix);
        groupObject.reset(factory.CreateForObjectsGroup(&group, 0));
        otherObject.reset(factory.CreateForObjectsGroup(&other, 0));
        Expose("Zq::Group@ const g", holder->CreateProxy<CASObjectsGroupProxy>(0, groupObject.get(), &source));
        // Kept as a pointer so that a test can detach h alone while g stays alive.
        otherProxy = holder->CreateProxy<CASObjectsGroupProxy>(0, otherObject.get(), &source);
        Expose("Zq::Group@ const h", otherProxy);
        // A read-only view of the same group as g, so members added through g are found through
        // cg.
        Expose("Zq::ConstGroup@ const cg",
               holder->CreateProxy<CASConstObjectsGroupProxy>(0, groupObject.get(), &source));
    }

    // Enters the parameter twice: in objects under its ID, where add() looks for it, and in
    // proxies under its address, where GetObjectHandle looks. Without the second entry a member
    // could be added but its lookup would give an empty handle.
    void AddParam(const char* id, CCaptureParam* param)
    {
        IDynamicObject* object = factory.CreateForParam(param, 0);
        source.objects.AddObject(id, object, 1);
        source.proxies[object] = {holder->CreateProxy<CASCaptureParamProxy>(0, param), "Zq::Param"};
    }

    // The printed lines in sorted order.
    std::string SortedLines() const
    {
        // Sorting keeps the test independent of the order in which getKeys lists the names.
        std::vector<std::string> lines;
        std::string text = Printed();
        // Cuts the text at each newline. For "gain\nm\n" the cuts at 4 and 6 give "gain" and "m",
        // then find returns npos. Text behind the last newline would be left out, but print ends
        // each line with one.
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        std::sort(lines.begin(), lines.end());
        std::string sorted;
        for (const std::string& line : lines)
            sorted += line + "\n";
        return sorted;
    }

    CModelDynamicObjectFactory factory{nullptr, nullptr};
    CGroupHandleSource source;
    CCaptureParam gain;
    CCaptureParam mix;
    CObjectsGroup group;
    CObjectsGroup other;
    // Declared after the groups they wrap, so these objects are destroyed before them.
    std::unique_ptr<IDynamicObject> groupObject;
    std::unique_ptr<IDynamicObject> otherObject;
    CASObjectsGroupProxy* otherProxy = nullptr;
};

TEST_P(ScriptGroupProxyTest, MembersAreAddedLookedUpListedAndRemoved)
{
    // The second argument is the name within the group; when it is empty the object's ID is used,
    // as "gain" shows. The result is false for an ID the model lacks, an empty ID and a member
    // added twice.
    ASSERT_TRUE(Run("print(\"\" + g.add(\"gain\", \"\") + g.add(\"mix\", \"m\") + g.add(\"missing\", \"x\")"
                    " + g.add(\"\", \"y\") + g.add(\"mix\", \"m\"));"))
        << Logged();
    EXPECT_EQ(Printed(), "truetruefalsefalsefalse\n");
    // The group refers to the model's own object, not to a copy.
    EXPECT_EQ(group.GetObjects().GetObject("gain"), source.objects.GetObject("gain"));

    gain.SetValue(1.0);
    // A read-only group still hands out writable members: p = 4 through cg reaches mix, and the
    // increment through g takes gain from 1 to 2.
    ASSERT_TRUE(Run("Zq::Param@ p = cast<Zq::Param>(cg[\"m\"]); p = 4; cast<Zq::Param>(g[\"gain\"])++;\n"
                    "print(\"\" + (g[\"nope\"] is null) + (g[\"\"] is null) + (cg[\"gain\"] is null));"))
        << Logged();
    EXPECT_EQ(Printed(), "truetruefalse\n");
    EXPECT_DOUBLE_EQ(mix.GetValue(), 4.0);
    EXPECT_DOUBLE_EQ(gain.GetValue(), 2.0);

    ASSERT_TRUE(Run("array<string>@ keys = cg.getKeys(); for (uint i = 0; i < keys.length(); i++) print(keys[i]);"))
        << Logged();
    EXPECT_EQ(SortedLines(), "gain\nm\n");

    // Empty and unknown names are ignored, so only "m" goes and "gain" remains. Nothing was ever
    // added to h, hence 0.
    ASSERT_TRUE(Run("g.remove(\"m\"); g.remove(\"\"); g.remove(\"nope\"); print(\"\" + g.getKeys().length() + \" \""
                    " + h.getKeys().length());"))
        << Logged();
    EXPECT_EQ(Printed(), "1 0\n");
}

TEST_P(ScriptGroupProxyTest, ContentIsSavedLoadedAndCopied)
{
    // Both groups use the name "a" for different parameters, so a copy between them shows up as a
    // changed value.
    group.AddObject("a", source.objects.GetObject("gain"));
    other.AddObject("a", source.objects.GetObject("mix"));
    gain.SetValue(2.0);
    mix.SetValue(7.0);
    // SaveTo adds the member's state under "a" and leaves the entry "kept" in place.
    ASSERT_TRUE(Run("dictionary d; d.set(\"kept\", 1); print(\"\" + cg.SaveTo(d) + d.exists(\"kept\") + d.exists(\"a\"));"
                    "g = h; print(\"\" + (g[\"a\"] is null));"))
        << Logged();
    EXPECT_EQ(Printed(), "truetruetrue\nfalse\n");
    // Assignment copied values between members of the same name: gain held 2 and now has the 7 of
    // mix.
    EXPECT_DOUBLE_EQ(gain.GetValue(), 7.0);

    // The state is saved while mix is 7, mix is then set to 1, and loading brings the 7 back.
    ASSERT_TRUE(Run("dictionary d; h.SaveTo(d); cast<Zq::Param>(h[\"a\"]) = 1; print(\"\" + h.LoadFrom(d));")) << Logged();
    EXPECT_EQ(Printed(), "true\n");
    EXPECT_DOUBLE_EQ(mix.GetValue(), 7.0);
}

TEST_P(ScriptGroupProxyTest, DetachedGroupsAnswerNeutrallyAndRaiseOnAssignment)
{
    group.AddObject("a", source.objects.GetObject("gain"));
    other.AddObject("a", source.objects.GetObject("mix"));
    gain.SetValue(2.0);
    mix.SetValue(7.0);
    // Only the source of the assignment is dead, which is enough to make it raise.
    otherProxy->Detach();
    // The calls after the try block are unguarded, so an exception from one of them would fail the
    // Run. They answer false or null instead, and remove does nothing.
    ASSERT_TRUE(Run("try { g = h; } catch { print(getExceptionInfo()); }\n"
                    "dictionary d; print(\"\" + h.SaveTo(d) + h.LoadFrom(d) + h.add(\"gain\", \"\") + (h[\"a\"] is null)"
                    " + (h.getKeys() is null)); h.remove(\"a\");"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nfalsefalsefalsetruetrue\n");
    EXPECT_DOUBLE_EQ(gain.GetValue(), 2.0);
    EXPECT_NE(other.GetObjects().GetObject("a"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptGroupProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

class ScriptPropertyProxyTest : public ScriptProxyFixture {
protected:
    static void SetUpTestSuite()
    {
        // Static because its address goes to the registry, which is still in use after this
        // function returns.
        static CScriptFunctionValueFactory functionValues;
        // The registry is shared by the whole process, so an existing registration is left as it
        // is.
        if (!Corvel::Runtime::IsObjectRegistered(Corvel::Guids::kGenericPropertyValueWrapperIFunction,
                                                 Corvel::Guids::kIDynamicPropertyValue))
            Corvel::Runtime::RegisterObjectFactory(Corvel::Guids::kGenericPropertyValueWrapperIFunction,
                                                   Corvel::Guids::kIDynamicPropertyValue, &functionValues);
    }

    void SetUp() override
    {
        ScriptProxyFixture::SetUp();
        targetObject.reset(factory.CreateForCustomProperty(&target, 0));
        sourceObject.reset(factory.CreateForCustomProperty(&sourceProperty, 0));
        // Only the source gets a function value. The target keeps its initial value of another
        // class, so TargetAt gives -100 until a script assigns or loads something.
        sourceProperty.SetValue(CScriptFunctionValue(3.0));
        targetProxy = holder->CreateProxy<CASCaptureCustomPropertyProxy>(0, targetObject.get());
        Expose("Zq::Property@ const target", targetProxy);
        sourceProxy = holder->CreateProxy<CASConstCaptureCustomPropertyProxy>(0, sourceObject.get());
        Expose("Zq::ConstProperty@ const source", sourceProxy);
        Expose("Zq::Curve@ const curve", holder->CreateProxy<CASCaptureCurveProxy>(0, &curve));
    }

    double TargetAt(double x) const
    {
        const auto* value = dynamic_cast<const CScriptFunctionValue*>(&target.GetValue());
        return value ? value->At(x) : -100.0;
    }

    CModelDynamicObjectFactory factory{nullptr, nullptr};
    CCaptureCustomProperty target;
    CCaptureCustomProperty sourceProperty;
    CCaptureCurve curve{new Corvel::Math::CConstantFunction(1.25)};
    std::unique_ptr<IDynamicObject> targetObject;
    std::unique_ptr<IDynamicObject> sourceObject;
    CASCaptureCustomPropertyProxy* targetProxy = nullptr;
    CASConstCaptureCustomPropertyProxy* sourceProxy = nullptr;
};

TEST_P(ScriptPropertyProxyTest, AssignmentsCopyValuesAndCurves)
{
    ASSERT_TRUE(Run("target = source;")) << Logged();
    EXPECT_DOUBLE_EQ(TargetAt(0.0), 3.0);

    // The property keeps a copy of the curve's function as it was.
    ASSERT_TRUE(Run("target = curve;")) << Logged();
    EXPECT_DOUBLE_EQ(TargetAt(0.0), 1.25);
    curve.SetValue(Corvel::Math::CConstantFunction(-4.0));
    EXPECT_DOUBLE_EQ(TargetAt(0.0), 1.25);
}

TEST_P(ScriptPropertyProxyTest, ValuesRoundTripThroughADictionary)
{
    // Everything happens in one Run because d is local to it. The target holds no function value
    // yet, so loading has to create one from the dictionary.
    ASSERT_TRUE(Run("dictionary d; d.set(\"kept\", 2); print(\"\" + source.SaveTo(d) + d.exists(\"kept\"));"
                    "print(\"\" + target.LoadFrom(d));"))
        << Logged();
    EXPECT_EQ(Printed(), "truetrue\ntrue\n");
    EXPECT_DOUBLE_EQ(TargetAt(0.0), 3.0);
}

TEST_P(ScriptPropertyProxyTest, DetachedPropertiesRaiseOnAssignment)
{
    sourceProxy->Detach();
    ASSERT_TRUE(Run("try { target = source; } catch { print(getExceptionInfo()); }\n"
                    "dictionary d; print(\"\" + source.SaveTo(d));"))
        << Logged();
    EXPECT_EQ(Printed(), "Dead object access\nfalse\n");
    // Now the target is dead as well. Neither attempt may write to it, so TargetAt still gives
    // -100.
    holder->DetachAll();
    ASSERT_TRUE(Run("try { target = curve; } catch { print(getExceptionInfo()); }")) << Logged();
    EXPECT_EQ(Printed(), "Dead object access\n");
    EXPECT_DOUBLE_EQ(TargetAt(0.0), -100.0);
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptPropertyProxyTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
