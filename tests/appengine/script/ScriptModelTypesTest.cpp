/*
 * Checks how model objects map to script types: which kind an object gets, what each kind's name
 * and proxy size are, and how the registered types convert to one another. The plain tests call
 * the lookup functions directly, without a script engine. The ScriptModelTypesTest cases use the
 * fixture's engine, where the base types already stand in "Zq", and count methods or run scripts
 * against them. A type's method count is its operations plus one cast for each type it converts
 * to, so a lost or doubled registration shows up as a wrong number.
 */
#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesCollections.h"
#include "appengine/script/ScriptProxiesProperties.h"
#include "appengine/script/ScriptProxiesValues.h"
#include "core/objects/DynamicObject.h"

#include <string>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel::Objects;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

TEST(ScriptModelTypes, KindIsTheFirstInterfaceAnsweredWritableFirst)
{
    // Declared before the dynamic objects, so it is destroyed after them and their interface
    // pointers stay valid throughout.
    CCaptureParam param;
    Corvel::Runtime::CDynamicObject both;
    both.AddInterface<ICaptureParam>(&param, false);
    both.AddInterface<IConstCaptureParam>(&param, false);
    both.AddInterface<Corvel::Core::IEventProvider>(&param.GetValueChangedEventProvider(), false);
    Corvel::Runtime::CDynamicObject readOnly;
    readOnly.AddInterface<IConstCaptureParam>(&param, false);
    Corvel::Runtime::CDynamicObject event;
    event.AddInterface<Corvel::Core::IEventProvider>(&param.GetValueChangedEventProvider(), false);
    Corvel::Runtime::CDynamicObject nothing;

    // This object answers three interfaces, and Param wins over both ConstParam and Event. The
    // next two objects drop one candidate at a time; an object with no known interface, or a null
    // pointer, falls back to Object.
    EXPECT_EQ(GetScriptObjectKind(&both), ScriptObjectKind::Param);
    EXPECT_EQ(GetScriptObjectKind(&readOnly), ScriptObjectKind::ConstParam);
    EXPECT_EQ(GetScriptObjectKind(&event), ScriptObjectKind::Event);
    EXPECT_EQ(GetScriptObjectKind(&nothing), ScriptObjectKind::Object);
    EXPECT_EQ(GetScriptObjectKind(nullptr), ScriptObjectKind::Object);
}

TEST(ScriptModelTypes, TypeNamesAndProxySizes)
{
    EXPECT_STREQ(GetScriptObjectTypeName(1), "Param");
    EXPECT_STREQ(GetScriptObjectTypeName(8), "ConstSurface");
    EXPECT_STREQ(GetScriptObjectTypeName(15), "Event");
    // Kinds 1 to 15 have names of their own. The values just outside that range, 16 and -1, get
    // the same name as 0 instead of reading past a table.
    EXPECT_STREQ(GetScriptObjectTypeName(0), "Object");
    EXPECT_STREQ(GetScriptObjectTypeName(16), "Object");
    EXPECT_STREQ(GetScriptObjectTypeName(-1), "Object");
    EXPECT_EQ(GetProxySize(1), sizeof(CASCaptureParamProxy));
    EXPECT_EQ(GetProxySize(13), sizeof(CASConstActionProxy));
    // An unknown kind is given the size of the bare base.
    EXPECT_EQ(GetProxySize(99), sizeof(CASProxyBase));
}

// The methods of every type are bound on the proxy's own address: a proxy must start with its
// CASProxyBase, whatever its class.
TEST(ScriptModelTypes, EveryProxyStartsWithItsBase)
{
    auto* holder = new CASObjectsHolder(16);
    // The address a method is bound on is the address of the proxy's base.
    auto atBase = [](auto* proxy) -> const CASProxyBase* {
        // The implicit conversion moves the pointer if the base is not at offset zero, for
        // instance behind another base class.
        const CASProxyBase* base = proxy;
        // Compared as void pointers on purpose: comparing the typed pointers would first convert
        // proxy to the base type and so match at any offset.
        EXPECT_EQ(static_cast<const void*>(base), static_cast<const void*>(proxy));
        return base;
    };
    const CASProxyBase* proxies[] = {
        atBase(holder->CreateProxy<CASCaptureParamProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASCaptureStringProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASCaptureCurveProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASCaptureSurfaceProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASCaptureCustomPropertyProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASObjectsGroupProxy>(0, nullptr, nullptr)),
        atBase(holder->CreateProxy<CASConstActionProxy>(0, nullptr)),
        atBase(holder->CreateProxy<CASCollectionProxy>(0, nullptr, 0, nullptr, nullptr)),
        atBase(holder->CreateProxy<CASEventProviderProxy>(0, nullptr)),
    };
    // Parallel to proxies: entry n is the kind the n-th proxy must report. A proxy added above
    // needs its number at the same position here.
    const int kinds[] = {1, 3, 5, 7, 9, 11, 13, 14, 15};
    for (std::size_t index = 0; index < std::size(proxies); ++index) {
        EXPECT_EQ(static_cast<int>(proxies[index]->GetKind()), kinds[index]);
        EXPECT_GE(GetProxySize(kinds[index]), sizeof(CASProxyBase));
    }
    // Gives back the reference that came with new, after the last use of the proxies made through
    // this holder.
    holder->Release();
}

TEST(ScriptModelTypes, NullEngineIsRefused)
{
    // Refusal is a plain false return, with or without a class name.
    EXPECT_FALSE(RegisterObjectProxyType(nullptr, nullptr, "Zq"));
    EXPECT_FALSE(RegisterParamProxyType(nullptr, "P", "Zq"));
}

class ScriptModelTypesTest : public ScriptProxyFixture {
protected:
    // Returns -1 for an unknown type, so that a missing type can't pass for one without methods,
    // which is what Zq::Object is expected to be.
    int MethodCount(const char* declaration)
    {
        AngelScript::asITypeInfo* type = Engine()->GetTypeInfoByDecl(declaration);
        return type ? static_cast<int>(type->GetMethodCount()) : -1;
    }
};

TEST_P(ScriptModelTypesTest, BaseTypesCarryTheirTwinsDeclarations)
{
    EXPECT_EQ(MethodCount("Zq::Object"), 0);
    AngelScript::asITypeInfo* object = Engine()->GetTypeInfoByDecl("Zq::Object");
    ASSERT_NE(object, nullptr);
    // No size and no factory: scripts can't create an Object themselves, they only hold handles to
    // proxies the host gives them.
    EXPECT_EQ(object->GetSize(), 0u);
    EXPECT_EQ(object->GetFactoryCount(), 0u);
    // Five reads and the casts to Object and ConstParam, then eight writes.
    EXPECT_EQ(MethodCount("Zq::ConstParam"), 6);
    EXPECT_EQ(MethodCount("Zq::Param"), 15);
    EXPECT_EQ(MethodCount("Zq::String"), 9);
    EXPECT_EQ(MethodCount("Zq::Action"), 2);
    // The engine's default namespace is back where it was.
    EXPECT_STREQ(Engine()->GetDefaultNamespace(), "");
}

TEST_P(ScriptModelTypesTest, GeneratedClassesConvertToTheirBaseTypes)
{
    CCaptureParam param;
    // Leaves room for the values used below, which go up to 3.5.
    param.GetWritableInfo().SetMax(10.0);
    // A default namespace other than the target shows that registration goes to the namespace it
    // is given and then restores the one it found.
    ASSERT_TRUE(Engine()->SetDefaultNamespace("Outer") >= 0);
    ASSERT_TRUE(RegisterParamProxyType(Engine(), "GainClass", ""));
    EXPECT_STREQ(Engine()->GetDefaultNamespace(), "Outer");
    ASSERT_TRUE(Engine()->SetDefaultNamespace("") >= 0);
    // The lookup runs from the global namespace and would give -1 had the class landed in Outer.
    // The count is Param's 15 plus the cast to Param.
    EXPECT_EQ(MethodCount("GainClass"), 16);
    Expose("GainClass@ const gain", holder->CreateProxy<CASCaptureParamProxy>(0, &param));
    ASSERT_TRUE(host.AddScriptSection("casts", "double twice(Zq::ConstParam@ p) { return p * 2; }\n"
                                               "bool isObject(Zq::Object@ o) { return o !is null; }\n"
                                               "void bump(Zq::Param@ p) { p += 1; }"));
    ASSERT_TRUE(host.Build()) << Logged();
    param.SetValue(1.5);
    // The value goes from 1.5 to 2.5 in bump and to 3.5 with the increment, so twice returns 7.
    // Each call passes the GainClass handle where a base type is declared, which takes the
    // implicit casts.
    ASSERT_TRUE(Run("bump(gain); gain++; print(\"\" + twice(gain) + \" \" + isObject(gain));")) << Logged();
    EXPECT_EQ(Printed(), "7 true\n");
    EXPECT_DOUBLE_EQ(param.GetValue(), 3.5);
}

TEST_P(ScriptModelTypesTest, CallbackFunctionIsDefinedOnceBesideTheBaseEvent)
{
    ASSERT_TRUE(RegisterEventProxyType(Engine(), "ClickClass", ""));
    EXPECT_NE(Engine()->GetTypeInfoByDecl("Zq::CallbackFunc"), nullptr);
    // The class was registered in the global namespace, yet no second CallbackFunc appears there.
    EXPECT_EQ(Engine()->GetTypeInfoByDecl("CallbackFunc"), nullptr);
    // Event base: two operators; the class adds the casts to Object and Event.
    EXPECT_EQ(MethodCount("Zq::Event"), 3);
    EXPECT_EQ(MethodCount("ClickClass"), 4);
}

TEST_P(ScriptModelTypesTest, BaseTypesOfferNoReverseCast)
{
    CCaptureParam param;
    Expose("Zq::ConstParam@ const reading", holder->CreateProxy<CASConstCaptureParamProxy>(0, &param));
    EXPECT_FALSE(Run("Zq::Param@ p = reading;"));
    // The message shows that the script failed to compile because of the conversion, and not for
    // some other reason.
    EXPECT_NE(Logged().find("implicitly convert"), std::string::npos) << Logged();
}

// Only the TEST_P cases run twice, first with false and then with true; the plain tests above
// don't depend on the parameter.
INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptModelTypesTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
