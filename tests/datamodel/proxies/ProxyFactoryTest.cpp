/*
 * Checks a factory that finds an object by name in a dictionary and builds a proxy for the
 * interface an identifier asks for. The proxy comes back as a void pointer, so the caller must
 * cast it to the interface that belongs to the identifier and pass the same identifier to
 * DestroyObject. Unknown names, interfaces the object does not offer and identifiers without a
 * proxy all give null. News from the source reaches a proxy's listeners when the test drains the
 * consumer queue.
 */
#include "datamodel/proxies/ProxyFactory.h"

#include "datamodel/objects/Action.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/values/MTCapture.h"
#include "datamodel/proxies/MutexThreadInvoker.h"

#include "datamodel/CrossThreadProxyTestSupport.h"
#include "core/objects/ObjectsDictionary.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Corvel;
using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;
using ProxyTest::CQueueInvoker;
using ProxyTest::CWatch;

namespace {

// One surface offered read-only, one writable parameter, one action, their descriptors.
struct CModel {
    // Declared before the surface, which takes the address of its lock; members are built in this
    // order and destroyed in reverse.
    System::CMutexThreadInvoker owner;
    CMTCaptureSurface surface{&owner.GetLock()};
    CCaptureParam param;
    CAction action;
    // Declared last so that it goes first, while the members its entries point to still exist.
    Runtime::CDynamicObjectsDictionary dictionary;

    CModel()
    {
        auto* surfaceObject = new Runtime::CDynamicObject();
        surfaceObject->AddInterface<IConstCaptureSurface>(&surface, false);
        dictionary.AddObject("surface", surfaceObject, 1);
        auto* paramObject = new Runtime::CDynamicObject();
        paramObject->AddInterface<ICaptureParam>(&param, false);
        paramObject->AddInterface<IConstObjectInfo>(static_cast<IConstObjectInfo*>(&param.GetWritableInfo()), false);
        paramObject->AddInterface<Core::IValueChangedEventProvider>(&param, false, ProxyIds::kIValueChangedEventProvider);
        // Registers an interface the object answers but the factory has no proxy for, so a null
        // result comes from the identifier and not from a missing interface.
        paramObject->AddInterface<CModel>(this, false, Guids::kIConstCollection);
        dictionary.AddObject("param", paramObject, 1);
        auto* actionObject = new Runtime::CDynamicObject();
        actionObject->AddInterface<IConstAction>(&action, false);
        dictionary.AddObject("action", actionObject, 1);
    }
};

} // namespace

TEST(NamedObjectsMTProxyFactory, ProxiesByIdentifier)
{
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.dictionary, &model.owner);
    CQueueInvoker consumer;

    void* asProxy = factory.CreateObject("surface", ProxyIds::kIConstCaptureSurfaceProxy, &consumer);
    void* asValue = factory.CreateObject("surface", Guids::kIConstCaptureSurface, &consumer);
    ASSERT_TRUE(asProxy);
    ASSERT_TRUE(asValue);
    auto* proxy = static_cast<TIConstCaptureObjectProxy<IConstCaptureSurface>*>(asProxy);
    auto* value = static_cast<IConstCaptureSurface*>(asValue);
    // Both pointers are brought to the same interface type first, since the two void pointers
    // stand for different types and could not be compared meaningfully.
    EXPECT_NE(static_cast<IConstCaptureSurface*>(proxy), value); // two independent proxies
    proxy->Update();
    EXPECT_DOUBLE_EQ(value->GetValue().Evaluate(1, 2), model.surface.GetValue().Evaluate(1, 2));

    // Only the read-only face exists: no writable proxy.
    EXPECT_EQ(factory.CreateObject("surface", Guids::kICaptureSurface, &consumer), nullptr);
    EXPECT_EQ(factory.CreateObject("missing", Guids::kIConstCaptureSurface, &consumer), nullptr);
    EXPECT_EQ(factory.CreateObject("surface", nullptr, &consumer), nullptr);
    // Not a proxy interface, even though the object answers it.
    EXPECT_EQ(factory.CreateObject("param", Guids::kIConstCollection, &consumer), nullptr);

    EXPECT_TRUE(factory.DestroyObject(asProxy, ProxyIds::kIConstCaptureSurfaceProxy));
    EXPECT_TRUE(factory.DestroyObject(asValue, Guids::kIConstCaptureSurface));
    // Null is accepted for an identifier the factory knows, while an unknown identifier is refused
    // even with null.
    EXPECT_TRUE(factory.DestroyObject(nullptr, Guids::kICaptureParam));
    EXPECT_FALSE(factory.DestroyObject(nullptr, Guids::kIConstCollection));
}

TEST(NamedObjectsMTProxyFactory, WritableParamAndValueEvents)
{
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.dictionary, &model.owner);
    CQueueInvoker consumer;
    model.param.GetWritableInfo().SetMax(10);
    auto* param = static_cast<ICaptureParam*>(factory.CreateObject("param", Guids::kICaptureParam, &consumer));
    auto* events = static_cast<Core::IValueChangedEventProvider*>(
        factory.CreateObject("param", ProxyIds::kIValueChangedEventProvider, &consumer));
    ASSERT_TRUE(param);
    ASSERT_TRUE(events);
    {
        // The inner scope ends the watch before the proxy whose provider it listens to is
        // destroyed.
        CWatch heard(events->GetValueChangedEventProvider());
        // The write goes to the source at once through one proxy; the other proxy announces it
        // only when its post is drained.
        param->SetValue(3);
        EXPECT_EQ(model.param.GetValue(), 3);
        consumer.Drain();
        EXPECT_EQ(heard.Count(), 1);
    }
    factory.DestroyObject(events, ProxyIds::kIValueChangedEventProvider);
    factory.DestroyObject(param, Guids::kICaptureParam);
}

TEST(NamedObjectsMTProxyFactory, ObjectInfoProxy)
{
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.dictionary, &model.owner);
    CQueueInvoker consumer;
    model.param.GetWritableInfo().SetName("cutoff");
    // This proxy is deleted through its interface pointer instead of DestroyObject. The watch
    // below is declared later and so lets go of it first.
    std::unique_ptr<IConstObjectInfo> info(
        static_cast<IConstObjectInfo*>(factory.CreateObject("param", Guids::kIConstObjectInfo, &consumer)));
    ASSERT_TRUE(info);
    EXPECT_STREQ(info->GetName(), "cutoff");
    CWatch changed(info->GetInfoChangedEventProvider());
    model.param.GetWritableInfo().SetName("freq");
    EXPECT_EQ(changed.Count(), 0);
    consumer.Drain();
    EXPECT_EQ(changed.Count(), 1);
    EXPECT_STREQ(info->GetName(), "freq");
}

TEST(NamedObjectsMTProxyFactory, ActionProxy)
{
    CModel model;
    CNamedObjectsMTProxyFactory factory(&model.dictionary, &model.owner);
    // No consumer invoker is given here, and the action proxy is created all the same.
    auto* action = static_cast<IConstAction*>(factory.CreateObject("action", Guids::kIConstAction, nullptr));
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->IsEnabled());
    EXPECT_TRUE(factory.DestroyObject(action, Guids::kIConstAction));
}
