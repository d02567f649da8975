/*
 * Builds a dynamic object around a model object by adding one interface after another, each under
 * its own id. StartWith adds the first face, the one that can carry ownership; BuildConst adds the
 * rest of the read-only faces and AddWritable the writable ones, while the Create methods choose
 * the types, ids and interface counts. Groups, collections and actions have builders of their own
 * on top of StartWith. The half-built result stays in a unique_ptr until its last interface is in,
 * and is then released to the caller as a raw pointer.
 */
#include "datamodel/objects/ModelDynamicObject.h"

#include "datamodel/persistence/ModelValueSerializers.h"

#include <memory>
#include <utility>

namespace Corvel::DataModel {

namespace {

using Runtime::CDynamicObject;
using namespace Serialization;
using namespace Persistence;

// The interfaces every read-only value publishes, in this order.
constexpr int kConstInterfaces = 5;
// Counts what AddWritable adds: the writable face, capture control, and one deserializer under two
// ids. Keep it in step with those calls; a writable parameter with extra 2 is created for 5 + 4 +
// 2 = 11 interfaces.
constexpr int kWritableInterfaces = 4;

// A new dynamic object holding object as I; an owned object goes with it, also when that fails.
// Later steps of a build hold the result in this pointer, so that a refusal there frees all.
template <class I>
std::unique_ptr<CDynamicObject> StartWith(I* object, int owned, int expected, const char* id)
{
    // Takes hold of the object before the allocation below, which may throw. Exactly 1 means owned
    // here and in the AddInterface call; another value, even if nonzero, leaves the object with
    // the caller.
    Core::TOwnership<I> held(object, owned == 1 ? 1 : 0);
    auto dynamic = std::make_unique<CDynamicObject>(expected);
    // Detach ends the temporary hold as the pointer is passed on, so that two owners never delete
    // the same object.
    dynamic->AddInterface<I>(held.Detach(), owned == 1, id);
    return dynamic;
}

// Adds the read-only set for one value: one face from StartWith and four here, which makes the
// five of kConstInterfaces. The object must not be null, because its descriptor is fetched through
// it.
template <class IConst, class CSerializer>
std::unique_ptr<CDynamicObject> BuildConst(IConst* object, int owned, int expected, const char* constId)
{
    std::unique_ptr<CDynamicObject> dynamic = StartWith<IConst>(object, owned, expected, constId);
    // The object's further faces are added as not owned: ownership already lies with the first
    // one, and a second owner would delete the object twice.
    dynamic->AddInterface<Core::IValueChangedEventProvider>(object, false, ModelIds::kIValueChangedEventProvider);
    dynamic->AddInterface<Core::IConstCapture>(object, false, ModelIds::kIConstCapture);
    // The descriptor belongs to the model object, so it is only lent. The inner cast selects the
    // IConstObjectInfo base, so that the stored pointer matches the type published under this id;
    // the outer one drops the const that AddInterface does not accept.
    dynamic->AddInterface<IConstObjectInfo>(const_cast<IConstObjectInfo*>(static_cast<const IConstObjectInfo*>(&object->GetInfo())),
                                            false, Guids::kIConstObjectInfo);
    // The serializer is created for this dynamic object alone and owned by it. It works on the
    // model object through a plain pointer.
    dynamic->AddInterface<IValueSerialize>(new CSerializer(object), true, kIValueSerializeId);
    return dynamic;
}

// The writable face; the deserializer is made here, once the dynamic object can own it.
template <class IWritable, class CDeSerializer>
CDynamicObject* AddWritable(std::unique_ptr<CDynamicObject> dynamic, IWritable* object, const char* writableId)
{
    // Not owned, because BuildConst has already settled ownership through the const face of this
    // same object.
    dynamic->AddInterface<IWritable>(object, false, writableId);
    dynamic->AddInterface<Core::ICapture>(object, false, ModelIds::kICapture);
    auto* deserializer = new CDeSerializer(object);
    // One deserializer serves two ids. Only this first entry owns it; were the second to own it
    // too, it would be deleted twice.
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
    return dynamic.release();
}

} // namespace

// Returns the factory used so far, so that a caller can put it back afterwards. Nothing is
// deleted, and objects already built keep the initializers they were given.
Objects::ICustomPropertyInitFactory* CModelDynamicObjectFactory::SetCustomPropertyInitFactory(
    Objects::ICustomPropertyInitFactory* factory)
{
    Objects::ICustomPropertyInitFactory* previous = m_initFactory;
    m_initFactory = factory;
    return previous;
}

// Each call asks the factory for another initializer, so two users never receive the same one from
// a single call. Without a factory the result is null, and the loaders and deserializers are built
// with that null.
Objects::ICustomPropertyInit* CModelDynamicObjectFactory::NewInit() const
{
    return m_initFactory ? m_initFactory->CreateCustomPropertyInit() : nullptr;
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstParamObject(Objects::IConstCaptureParam* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureParam, ModelValueSerializer<Objects::IConstCaptureParam>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureParam).release();
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstStringObject(Objects::IConstCaptureString* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureString, ModelValueSerializer<Objects::IConstCaptureString>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureString).release();
}

// Curves and surfaces, like custom properties, go through the typed serializer, whereas parameters
// and strings use the plain one. The writable versions below must choose the matching
// deserializer.
CDynamicObject* CModelDynamicObjectFactory::CreateConstCurveObject(Objects::IConstCaptureCurve* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureCurve, ModelTypedValueSerializer<Objects::IConstCaptureCurve>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureCurve).release();
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstSurfaceObject(Objects::IConstCaptureSurface* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureSurface, ModelTypedValueSerializer<Objects::IConstCaptureSurface>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureSurface).release();
}

// Adds a file saver to the usual five, hence the 1 in the count: 6 interfaces when extra is 0.
CDynamicObject* CModelDynamicObjectFactory::CreateConstCustomPropertyObject(Objects::IConstCaptureCustomProperty* object,
                                                                             int owned, int extra)
{
    std::unique_ptr<CDynamicObject> dynamic =
        BuildConst<Objects::IConstCaptureCustomProperty, ModelTypedValueSerializer<Objects::IConstCaptureCustomProperty>>(
            object, owned, kConstInterfaces + 1 + extra, Guids::kIConstCaptureCustomProperty);
    dynamic->AddInterface<IFileSaver>(new CCustomPropertyFileSaver(object), true, Ids::kIFileSaver);
    return dynamic.release();
}

// The pattern of the writable values: BuildConst is told the full count at once, since the same
// dynamic object is then completed by AddWritable. Ownership goes in with the const face, so
// AddWritable takes the object as not owned.
CDynamicObject* CModelDynamicObjectFactory::CreateParamObject(Objects::ICaptureParam* object, int owned, int extra)
{
    auto dynamic = BuildConst<Objects::IConstCaptureParam, ModelValueSerializer<Objects::IConstCaptureParam>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureParam);
    return AddWritable<Objects::ICaptureParam, ModelValueDeSerializer<Objects::ICaptureParam>>(std::move(dynamic), object,
                                                                                               Guids::kICaptureParam);
}

CDynamicObject* CModelDynamicObjectFactory::CreateStringObject(Objects::ICaptureString* object, int owned, int extra)
{
    auto dynamic = BuildConst<Objects::IConstCaptureString, ModelValueSerializer<Objects::IConstCaptureString>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureString);
    return AddWritable<Objects::ICaptureString, ModelValueDeSerializer<Objects::ICaptureString>>(std::move(dynamic), object,
                                                                                                 Guids::kICaptureString);
}

CDynamicObject* CModelDynamicObjectFactory::CreateCurveObject(Objects::ICaptureCurve* object, int owned, int extra)
{
    auto dynamic = BuildConst<Objects::IConstCaptureCurve, ModelTypedValueSerializer<Objects::IConstCaptureCurve>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureCurve);
    return AddWritable<Objects::ICaptureCurve, ModelTypedValueDeSerializer<Objects::ICaptureCurve>>(std::move(dynamic), object,
                                                                                                    Guids::kICaptureCurve);
}

CDynamicObject* CModelDynamicObjectFactory::CreateSurfaceObject(Objects::ICaptureSurface* object, int owned, int extra)
{
    auto dynamic = BuildConst<Objects::IConstCaptureSurface, ModelTypedValueSerializer<Objects::IConstCaptureSurface>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureSurface);
    return AddWritable<Objects::ICaptureSurface, ModelTypedValueDeSerializer<Objects::ICaptureSurface>>(std::move(dynamic), object,
                                                                                                        Guids::kICaptureSurface);
}

// Repeats the steps of AddWritable by hand, because this deserializer needs an initializer besides
// the object and a file loader is added as well. That gives 5 + 4 + 1 = 10 interfaces when extra
// is 0.
CDynamicObject* CModelDynamicObjectFactory::CreateCustomPropertyObject(Objects::ICaptureCustomProperty* object, int owned,
                                                                        int extra)
{
    std::unique_ptr<CDynamicObject> dynamic =
        BuildConst<Objects::IConstCaptureCustomProperty, ModelTypedValueSerializer<Objects::IConstCaptureCustomProperty>>(
            object, owned, kConstInterfaces + kWritableInterfaces + 1 + extra, Guids::kIConstCaptureCustomProperty);
    dynamic->AddInterface<Objects::ICaptureCustomProperty>(object, false, Guids::kICaptureCustomProperty);
    dynamic->AddInterface<Core::ICapture>(object, false, ModelIds::kICapture);
    dynamic->AddInterface<IFileLoader>(new CCustomPropertyFileLoader(object, NewInit()), true, Ids::kIFileLoader);
    // A second initializer, separate from the one the file loader received above. The deserializer
    // gets the same pointer for both of its last parameters.
    Objects::ICustomPropertyInit* init = NewInit();
    auto* deserializer = new ModelTypedValueDeSerializer<Objects::ICaptureCustomProperty>(object, init, init);
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
    return dynamic.release();
}

// Does for groups what BuildConst does for values; it is separate because the group serializer
// also needs the persistency policy. The parameter more reserves room for interfaces that a
// writable group adds afterwards, and is 0 for a read-only one.
CDynamicObject* CModelDynamicObjectFactory::BuildConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra, int more)
{
    std::unique_ptr<CDynamicObject> dynamic =
        StartWith<IConstObjectsGroup>(group, owned, kConstInterfaces + more + extra, Guids::kIConstObjectsGroup);
    dynamic->AddInterface<Core::IValueChangedEventProvider>(group, false, ModelIds::kIValueChangedEventProvider);
    dynamic->AddInterface<Core::IConstCapture>(group, false, ModelIds::kIConstCapture);
    dynamic->AddInterface<IConstObjectInfo>(const_cast<IConstObjectInfo*>(&group->GetInfo()), false, Guids::kIConstObjectInfo);
    dynamic->AddInterface<IValueSerialize>(new CObjectsGroupContentValueSerializer(group, m_policy), true,
                                           kIValueSerializeId);
    return dynamic.release();
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra)
{
    return BuildConstObjectsGroup(group, owned, extra, 0);
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForObjectsGroup(IObjectsGroup* group, int owned, int extra)
{
    // Wraps the raw result again at once, so that an exception in the steps below frees the
    // dynamic object, and with it a group it owns.
    std::unique_ptr<CDynamicObject> dynamic(BuildConstObjectsGroup(group, owned, extra, kWritableInterfaces));
    dynamic->AddInterface<IObjectsGroup>(group, false, Guids::kIObjectsGroup);
    dynamic->AddInterface<Core::ICapture>(group, false, ModelIds::kICapture);
    auto* deserializer = new CObjectsGroupContentValueDeSerializer(group, m_policy);
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
    return dynamic.release();
}

// A collection publishes no events, capture, descriptor or serializer under ids of their own, so
// one face is enough.
Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForConstCollection(IConstCollection* collection, int owned,
                                                                                int extra)
{
    return StartWith<IConstCollection>(collection, owned, 1 + extra, Guids::kIConstCollection).release();
}

// Here the writable face comes first and carries the ownership, and the const face is added as not
// owned. The count is 2 for these faces plus extra.
Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForCollection(ICollection* collection, int owned, int extra)
{
    std::unique_ptr<CDynamicObject> dynamic = StartWith<ICollection>(collection, owned, 2 + extra, Guids::kICollection);
    dynamic->AddInterface<IConstCollection>(collection, false, Guids::kIConstCollection);
    return dynamic.release();
}

// Publishes the action under its const interface only; its enabled and running states are reached
// through that face.
Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForAction(Objects::IConstAction* action, int owned, int extra)
{
    return StartWith<Objects::IConstAction>(action, owned, 1 + extra, Guids::kIConstAction).release();
}

} // namespace Corvel::DataModel
