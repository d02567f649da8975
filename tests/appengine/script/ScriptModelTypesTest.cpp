#include "ScriptProxyFixture.h"

#include "appengine/script/ScriptProxiesValues.h"
#include "core/objects/DynamicObject.h"

#include <string>

using namespace Corvel::AppEngine;
using namespace Corvel::DataModel::Objects;
using ScriptProxyTest::ScriptProxyFixture;

namespace {

TEST(ScriptModelTypes, KindIsTheFirstInterfaceAnsweredWritableFirst)
{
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
    EXPECT_STREQ(GetScriptObjectTypeName(0), "Object");
    EXPECT_STREQ(GetScriptObjectTypeName(16), "Object");
    EXPECT_STREQ(GetScriptObjectTypeName(-1), "Object");
    EXPECT_EQ(GetProxySize(1), sizeof(CASCaptureParamProxy));
    EXPECT_EQ(GetProxySize(13), sizeof(CASConstActionProxy));
    EXPECT_EQ(GetProxySize(99), sizeof(CASProxyBase));
}

TEST(ScriptModelTypes, NullEngineIsRefused)
{
    EXPECT_FALSE(RegisterObjectProxyType(nullptr, nullptr, "Zq"));
    EXPECT_FALSE(RegisterParamProxyType(nullptr, "P", "Zq"));
}

class ScriptModelTypesTest : public ScriptProxyFixture {
protected:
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
    param.GetWritableInfo().SetMax(10.0);
    ASSERT_TRUE(Engine()->SetDefaultNamespace("Outer") >= 0);
    ASSERT_TRUE(RegisterParamProxyType(Engine(), "GainClass", ""));
    EXPECT_STREQ(Engine()->GetDefaultNamespace(), "Outer");
    ASSERT_TRUE(Engine()->SetDefaultNamespace("") >= 0);
    EXPECT_EQ(MethodCount("GainClass"), 16);
    Expose("GainClass@ const gain", holder->CreateProxy<CASCaptureParamProxy>(0, &param));
    ASSERT_TRUE(host.AddScriptSection("casts", "double twice(Zq::ConstParam@ p) { return p * 2; }\n"
                                               "bool isObject(Zq::Object@ o) { return o !is null; }\n"
                                               "void bump(Zq::Param@ p) { p += 1; }"));
    ASSERT_TRUE(host.Build()) << Logged();
    param.SetValue(1.5);
    ASSERT_TRUE(Run("bump(gain); gain++; print(\"\" + twice(gain) + \" \" + isObject(gain));")) << Logged();
    EXPECT_EQ(Printed(), "7 true\n");
    EXPECT_DOUBLE_EQ(param.GetValue(), 3.5);
}

TEST_P(ScriptModelTypesTest, BaseTypesOfferNoReverseCast)
{
    CCaptureParam param;
    Expose("Zq::ConstParam@ const reading", holder->CreateProxy<CASConstCaptureParamProxy>(0, &param));
    EXPECT_FALSE(Run("Zq::Param@ p = reading;"));
    EXPECT_NE(Logged().find("implicitly convert"), std::string::npos) << Logged();
}

INSTANTIATE_TEST_SUITE_P(CallingConventions, ScriptModelTypesTest, ::testing::Values(false, true),
                         ScriptProxyTest::CallingConventionName);

} // namespace
