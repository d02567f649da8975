/*
 * Checks how objects are created through factories looked up by a class GUID and an interface
 * GUID. Small shape classes are registered in two ways: by hand in a local CObjectsFactory, and by
 * the CORVEL macros in the process-wide registry behind Runtime::CreateObject. The creation calls
 * return a void pointer that already points at the requested interface, so a test must cast it to
 * that interface and to nothing else. Shapes count themselves in g_liveShapes, which shows whether
 * a refused call created something and whether a destroy call worked. The last tests run over the
 * published GUID table and use the registry from several threads.
 */
#include "core/objects/ObjectRegistry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Test-only GUIDs: the real ones belong to the modules that register their classes.
constexpr char kIShapeGuid[] = "{5D0A6C1E-93B2-4c7d-A1e0-0F6B2C9D8E71}";
constexpr char kIColoredGuid[] = "{0B7E4F2A-6C19-4a3e-9D5b-7A1C3E5F9B20}";
// The last three GUIDs mix upper and lower case letters on purpose of the case tests: converting
// this one either way changes its text, so neither result equals the registered key.
constexpr char kCSquareGuid[] = "{A3C1E5F7-2B4D-4e6f-8a0B-1C3D5E7F9A2b}";
constexpr char kCCircleGuid[] = "{C7E9A1B3-5D7F-4b1d-9F3a-5B7D9F1A3C6e}";

// Raised and lowered by the constructors and destructors of CSquare and CCircle, but not by
// CImpostor. Every test has to destroy the shapes it makes, or the checks for zero in later tests
// fail. It is a plain int, so shapes must not be created from several threads at once.
int g_liveShapes = 0;

class IShape {
public:
    virtual int Corners() const = 0;
    // The tests delete shapes through this interface; the virtual destructor is what lets the
    // derived one run and lower g_liveShapes.
    virtual ~IShape() = default;
};

class IColored {
public:
    virtual int Color() const = 0;
    virtual ~IColored() = default;
};

class CSquare : public IShape {
public:
    CSquare() { ++g_liveShapes; }
    ~CSquare() override { --g_liveShapes; }
    int Corners() const override { return 4; }
};

// One class GUID, two interfaces.
class CCircle : public IShape, public IColored {
public:
    CCircle() { ++g_liveShapes; }
    ~CCircle() override { --g_liveShapes; }
    int Corners() const override { return 0; }
    int Color() const override { return 7; }
};

// Claims the square's GUID.
class CImpostor : public IShape {
public:
    // 99 differs from the 4 of CSquare, so a single Corners call tells which factory served the
    // pair.
    int Corners() const override { return 99; }
};

} // namespace

// The factories are built without GUID arguments and still recognise their pair, so these
// declarations are what ties a type to its text. They come before the registrations below, which
// need them. IShape goes through the type info macro, which also gives it the name that the
// TypeInfo test reads.
CORVEL_DECLARE_GUID(kIColoredGuid, IColored);
CORVEL_DECLARE_GUID(kCSquareGuid, CSquare);
CORVEL_DECLARE_GUID(kCCircleGuid, CCircle);
// Shares the square's GUID, so a CImpostor factory competes for exactly the pair that CSquare
// holds.
CORVEL_DECLARE_GUID(kCSquareGuid, CImpostor);
CORVEL_DECLARE_TYPE_INFO("IShape", kIShapeGuid, IShape);

// Runs at load time, so these pairs are in the process-wide registry before the first test starts.
// CCircle needs one line per interface because the key is the pair, not the class.
CORVEL_REGISTER_CLASS(CSquare, IShape);
CORVEL_REGISTER_CLASS(CCircle, IShape);
CORVEL_REGISTER_CLASS(CCircle, IColored);

namespace {

using namespace Corvel;
using Runtime::CObjectsFactory;
using Runtime::TObjectFactory;

// Returns a copy of the GUID with every letter passed through convert; digits, dashes and braces
// stay as they are. For example "{A3c-" becomes "{A3C-" with toupper.
std::string WithCase(const char* guid, int (*convert)(int))
{
    std::string text(guid);
    // The cast to unsigned char is needed because the C case functions accept only EOF and values
    // that fit an unsigned char.
    for (char& c : text)
        c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    return text;
}

// A factory that is registered for a pair but serves nothing.
class CRefusingFactory : public Runtime::IObjectFactory {
public:
    void* CreateInstance(const char*, const char*) override { return nullptr; }
};

TEST(ObjectRegistry, RegisterCreateAndLookUpAPair)
{
    // A local registry starts empty: the pair registered at load for CSquare is not found here,
    // which the first two checks confirm.
    CObjectsFactory registry;
    // The registry is given the address of a stack object, so it must not delete the factory.
    TObjectFactory<CSquare, IShape> factory;
    EXPECT_FALSE(registry.IsRegistered(kCSquareGuid, kIShapeGuid));
    EXPECT_EQ(registry.CreateInstance(kCSquareGuid, kIShapeGuid), nullptr);

    ASSERT_TRUE(registry.Register(kCSquareGuid, kIShapeGuid, &factory));
    EXPECT_TRUE(registry.IsRegistered(kCSquareGuid, kIShapeGuid));
    // The pair is ordered: class first.
    EXPECT_FALSE(registry.IsRegistered(kIShapeGuid, kCSquareGuid));

    // The void pointer stands for an IShape. Casting it straight to CSquare would skip the base
    // conversion and work only as long as both share one address.
    auto* shape = static_cast<IShape*>(registry.CreateInstance(kCSquareGuid, kIShapeGuid));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Corners(), 4);
    delete shape;
    EXPECT_EQ(g_liveShapes, 0);
}

TEST(ObjectRegistry, FirstRegistrationOfAPairWins)
{
    CObjectsFactory registry;
    TObjectFactory<CSquare, IShape> first;
    TObjectFactory<CImpostor, IShape> second;
    ASSERT_TRUE(registry.Register(kCSquareGuid, kIShapeGuid, &first));
    // A second claim returns false and leaves the first factory in place; the 4 corners below
    // prove it, since the impostor would answer 99.
    EXPECT_FALSE(registry.Register(kCSquareGuid, kIShapeGuid, &second));

    auto* shape = static_cast<IShape*>(registry.CreateInstance(kCSquareGuid, kIShapeGuid));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Corners(), 4);
    delete shape;
}

TEST(ObjectRegistry, GuidsDifferingOnlyInLetterCaseFindNothing)
{
    CObjectsFactory registry;
    TObjectFactory<CSquare, IShape> factory;
    ASSERT_TRUE(registry.Register(kCSquareGuid, kIShapeGuid, &factory));

    const std::string upperClass = WithCase(kCSquareGuid, ::toupper);
    const std::string lowerClass = WithCase(kCSquareGuid, ::tolower);
    const std::string upperInterface = WithCase(kIShapeGuid, ::toupper);
    // Class changed to upper, class changed to lower, interface changed, and both changed: one
    // differing half is enough to miss the key.
    const std::pair<std::string, std::string> variants[] = {
        {upperClass, kIShapeGuid},
        {lowerClass, kIShapeGuid},
        {kCSquareGuid, upperInterface},
        {upperClass, upperInterface},
    };
    for (const auto& [classId, interfaceId] : variants) {
        SCOPED_TRACE(classId + "-" + interfaceId);
        EXPECT_FALSE(registry.IsRegistered(classId.c_str(), interfaceId.c_str()));
        EXPECT_EQ(registry.CreateInstance(classId.c_str(), interfaceId.c_str()), nullptr);
    }
    // Still zero, so none of the failed lookups built an object and dropped it.
    EXPECT_EQ(g_liveShapes, 0);
}

// A null in any of the three arguments makes Register return false. The refused calls must also
// leave no trace, so the valid pair is still unknown afterwards, and lookups with null answer null
// or false.
TEST(ObjectRegistry, MissingGuidsAndFactoriesAreRefused)
{
    CObjectsFactory registry;
    TObjectFactory<CSquare, IShape> factory;
    EXPECT_FALSE(registry.Register(nullptr, kIShapeGuid, &factory));
    EXPECT_FALSE(registry.Register(kCSquareGuid, nullptr, &factory));
    EXPECT_FALSE(registry.Register(kCSquareGuid, kIShapeGuid, nullptr));
    EXPECT_FALSE(registry.IsRegistered(kCSquareGuid, kIShapeGuid));
    EXPECT_EQ(registry.CreateInstance(nullptr, nullptr), nullptr);
    EXPECT_FALSE(registry.IsRegistered(nullptr, kIShapeGuid));
}

TEST(ObjectRegistry, AFactoryThatRefusesThePairYieldsNull)
{
    CObjectsFactory registry;
    CRefusingFactory refusing;
    ASSERT_TRUE(registry.Register(kCSquareGuid, kIShapeGuid, &refusing));
    // IsRegistered reports that a factory is present for the pair, not that it will deliver.
    // Callers therefore have to check the result of CreateInstance even after a positive answer.
    EXPECT_TRUE(registry.IsRegistered(kCSquareGuid, kIShapeGuid));
    EXPECT_EQ(registry.CreateInstance(kCSquareGuid, kIShapeGuid), nullptr);
}

// Calls the factory directly, without a registry. It compares both GUIDs itself and returns null
// for a wrong class, a wrong interface, a changed letter case or a null class.
TEST(ObjectFactory, ServesExactlyItsOwnPair)
{
    TObjectFactory<CSquare, IShape> factory;
    EXPECT_EQ(factory.CreateInstance(kCCircleGuid, kIShapeGuid), nullptr);
    EXPECT_EQ(factory.CreateInstance(kCSquareGuid, kIColoredGuid), nullptr);
    // The temporary string lives until the end of the full expression, so its text is valid during
    // the call.
    EXPECT_EQ(factory.CreateInstance(WithCase(kCSquareGuid, ::toupper).c_str(), kIShapeGuid), nullptr);
    EXPECT_EQ(factory.CreateInstance(nullptr, kIShapeGuid), nullptr);
    EXPECT_EQ(g_liveShapes, 0);

    void* object = factory.CreateInstance(kCSquareGuid, kIShapeGuid);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(g_liveShapes, 1);
    // A foreign interface GUID leaves the object alone.
    EXPECT_FALSE(factory.DestroyInstance(kIColoredGuid, object));
    EXPECT_EQ(g_liveShapes, 1);
    // The factory's own interface GUID is required to destroy; the count falls back from 1 to 0.
    EXPECT_TRUE(factory.DestroyInstance(kIShapeGuid, object));
    EXPECT_EQ(g_liveShapes, 0);
    // Destroying null under the right interface GUID counts as success and does nothing.
    EXPECT_TRUE(factory.DestroyInstance(kIShapeGuid, nullptr));
}

TEST(ObjectFactory, ReturnsTheObjectAsTheRequestedInterface)
{
    // CCircle's IColored base is not at offset 0: the pointer must be adjusted.
    TObjectFactory<CCircle, IColored> factory;
    void* object = factory.CreateInstance(kCCircleGuid, kIColoredGuid);
    ASSERT_NE(object, nullptr);
    // Without the adjustment this call would go through the IShape part of the circle instead of
    // the IColored part, so the 7 depends on the factory converting to the interface before it
    // returns the pointer.
    EXPECT_EQ(static_cast<IColored*>(object)->Color(), 7);
    EXPECT_TRUE(factory.DestroyInstance(kIColoredGuid, object));
    EXPECT_EQ(g_liveShapes, 0);
}

TEST(StaticRegistration, ClassesRegisteredAtLoadResolveByTheirExactGuids)
{
    // The extra parentheses keep the comma of the template arguments from splitting the macro
    // argument.
    EXPECT_TRUE((Runtime::TStaticFactory<CSquare, IShape>::registered));
    EXPECT_TRUE((Runtime::TStaticFactory<CCircle, IShape>::registered));
    EXPECT_TRUE((Runtime::TStaticFactory<CCircle, IColored>::registered));

    auto* square = static_cast<IShape*>(Runtime::CreateObject(kCSquareGuid, kIShapeGuid));
    ASSERT_NE(square, nullptr);
    EXPECT_EQ(square->Corners(), 4);
    delete square;

    // One class GUID under two interfaces: both pairs create.
    auto* circle = static_cast<IShape*>(Runtime::CreateObject(kCCircleGuid, kIShapeGuid));
    // A second, separate circle. Both bases have virtual destructors, so each delete below
    // destroys a whole CCircle although the two pointers have different interface types.
    auto* colored = static_cast<IColored*>(Runtime::CreateObject(kCCircleGuid, kIColoredGuid));
    ASSERT_NE(circle, nullptr);
    ASSERT_NE(colored, nullptr);
    EXPECT_EQ(circle->Corners(), 0);
    EXPECT_EQ(colored->Color(), 7);
    delete circle;
    delete colored;

    EXPECT_FALSE(Runtime::IsObjectRegistered(WithCase(kCCircleGuid, ::toupper).c_str(), kIShapeGuid));
    EXPECT_EQ(g_liveShapes, 0);
}

TEST(StaticRegistration, ALaterClaimOnAPairIsRefused)
{
    TObjectFactory<CImpostor, IShape> impostor;
    // The refusal also protects later tests: impostor is a local object, and an accepted
    // registration would leave the process-wide registry pointing at it after this test ends.
    EXPECT_FALSE(Runtime::RegisterObjectFactory(kCSquareGuid, kIShapeGuid, &impostor));
    auto* shape = static_cast<IShape*>(Runtime::CreateObject(kCSquareGuid, kIShapeGuid));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->Corners(), 4);
    delete shape;
}

// Plain types use one GUID as both class and interface. Their objects have no virtual destructor,
// so they go back to the factory of the same type, which knows what to delete.
TEST(StaticRegistration, PlainValuesAreCreatedAsZeroAndFreedByTheirFactory)
{
    void* c = Runtime::CreateObject(Guids::kChar, Guids::kChar);
    void* f = Runtime::CreateObject(Guids::kFloat, Guids::kFloat);
    void* d = Runtime::CreateObject(Guids::kDouble, Guids::kDouble);
    ASSERT_NE(c, nullptr);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(*static_cast<char*>(c), 0);
    EXPECT_EQ(*static_cast<float*>(f), 0.0f);
    EXPECT_EQ(*static_cast<double*>(d), 0.0);
    // A double is not a float.
    EXPECT_EQ(Runtime::CreateObject(Guids::kDouble, Guids::kFloat), nullptr);

    // A foreign GUID is refused and d stays alive, which is why it can be checked here and is
    // freed properly in the last line.
    EXPECT_FALSE((Runtime::TStaticFactory<double, double>::GetFactory().DestroyInstance(Guids::kFloat, d)));
    EXPECT_TRUE((Runtime::TStaticFactory<char, char>::GetFactory().DestroyInstance(Guids::kChar, c)));
    EXPECT_TRUE((Runtime::TStaticFactory<float, float>::GetFactory().DestroyInstance(Guids::kFloat, f)));
    EXPECT_TRUE((Runtime::TStaticFactory<double, double>::GetFactory().DestroyInstance(Guids::kDouble, d)));
}

TEST(StaticRegistration, EachPairHasOneFactoryObject)
{
    using TSquareFactory = Runtime::TStaticFactory<CSquare, IShape>;
    // Two calls must give the same address, otherwise a pair could be registered with one object
    // and destroyed through another.
    EXPECT_EQ(&TSquareFactory::GetFactory(), &TSquareFactory::GetFactory());
}

TEST(TypeInfo, OneInstancePerInterfaceWithItsNameAndGuid)
{
    const auto* info = Runtime::TTypeInfo<IShape>::GetInstance();
    EXPECT_EQ(info, Runtime::TTypeInfo<IShape>::GetInstance());
    EXPECT_STREQ(info->GetTypeName(), "IShape");
    EXPECT_STREQ(info->GetTypeId(), kIShapeGuid);
}

// Accepts braces around hex groups of 8, 4, 4, 4 and 12 digits with dashes between them, in either
// letter case. The length is 32 digits + 4 dashes + 2 braces = 38.
bool IsWellFormedGuid(const char* text)
{
    static const int kGroups[] = {8, 4, 4, 4, 12};
    if (std::strlen(text) != 38 || text[0] != '{' || text[37] != '}')
        return false;
    // Starts behind the opening brace. The groups end at positions 9, 14, 19, 24 and 37, the last
    // being the closing brace, so the fixed length check above keeps every read inside the text.
    int position = 1;
    for (int group = 0; group < 5; ++group) {
        for (int i = 0; i < kGroups[group]; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[position++])))
                return false;
        // After the fifth group the left side is false, so position is not advanced and no dash is
        // expected.
        if (group < 4 && text[position++] != '-')
            return false;
    }
    return true;
}

TEST(PublishedGuids, EveryRegistrationPairIsWellFormedAndDistinct)
{
    std::set<std::string> keys;
    for (const auto& pair : Guids::kStaticRegistrations) {
        SCOPED_TRACE(std::string(pair.classId) + "-" + pair.interfaceId);
        EXPECT_TRUE(IsWellFormedGuid(pair.classId));
        EXPECT_TRUE(IsWellFormedGuid(pair.interfaceId));
        // The insert reports false for a key already in the set, so a pair listed twice fails here
        // with its GUIDs in the trace. The same class may appear again with another interface.
        EXPECT_TRUE(keys.insert(std::string(pair.classId) + "-" + pair.interfaceId).second);
    }
    EXPECT_EQ(keys.size(), 96u);
}

// Pairs that are registered must resolve with their exact text only; which pairs are registered is
// AllPublishedPairsAreRegistered's check.
TEST(PublishedGuids, RegisteredPairsResolveOnlyWithTheirExactText)
{
    int registered = 0;
    for (const auto& pair : Guids::kStaticRegistrations) {
        // Skipped pairs are not failures; the counter keeps the test from passing without having
        // checked anything.
        if (!Runtime::IsObjectRegistered(pair.classId, pair.interfaceId))
            continue;
        ++registered;
        SCOPED_TRACE(pair.classId);
        for (auto convert : {::toupper, ::tolower}) {
            const std::string classId = WithCase(pair.classId, convert);
            const std::string interfaceId = WithCase(pair.interfaceId, convert);
            // A GUID may already be entirely in the target case. Its converted text is then the
            // registered key itself and would rightly be found, so only changed texts are tested.
            if (classId != pair.classId) {
                EXPECT_FALSE(Runtime::IsObjectRegistered(classId.c_str(), pair.interfaceId));
            }
            if (interfaceId != pair.interfaceId) {
                EXPECT_FALSE(Runtime::IsObjectRegistered(pair.classId, interfaceId.c_str()));
            }
        }
    }
    EXPECT_GE(registered, 3); // char, float and double at least
}

TEST(ObjectRegistryThreads, LookupsAfterStartUpNeedNoLock)
{
    std::vector<std::thread> threads;
    // Sized before the threads start, and each thread writes only its own element, so the counters
    // need no lock.
    std::vector<int> created(4, 0);
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &created] {
            for (int i = 0; i < 500; ++i) {
                if (!Runtime::IsObjectRegistered(kCCircleGuid, kIColoredGuid))
                    return;
                // Creates doubles rather than shapes, since the shape counter is not atomic.
                void* value = Runtime::CreateObject(Guids::kDouble, Guids::kDouble);
                if (value) {
                    ++created[t];
                    delete static_cast<double*>(value);
                }
            }
        });
    }
    // The joins must come before the counts are read. A thread that missed a lookup or got null
    // ends below 500.
    for (auto& thread : threads)
        thread.join();
    for (int count : created)
        EXPECT_EQ(count, 500);
}

} // namespace
