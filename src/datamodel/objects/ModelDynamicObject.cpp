#include "datamodel/objects/ModelDynamicObject.h"

#include "datamodel/persistence/ModelValueSerializers.h"

namespace Corvel::DataModel {

namespace {

using Runtime::CDynamicObject;
using namespace Serialization;
using namespace Persistence;

// The interfaces every read-only value publishes, in this order.
constexpr int kConstInterfaces = 5;
constexpr int kWritableInterfaces = 4;

template <class IConst, class CSerializer>
CDynamicObject* BuildConst(IConst* object, int owned, int expected, const char* constId)
{
    auto* dynamic = new CDynamicObject(expected);
    dynamic->AddInterface<IConst>(object, owned == 1, constId);
    dynamic->AddInterface<Core::IValueChangedEventProvider>(object, false, ModelIds::kIValueChangedEventProvider);
    dynamic->AddInterface<Core::IConstCapture>(object, false, ModelIds::kIConstCapture);
    dynamic->AddInterface<IConstObjectInfo>(const_cast<IConstObjectInfo*>(static_cast<const IConstObjectInfo*>(&object->GetInfo())),
                                            false, Guids::kIConstObjectInfo);
    dynamic->AddInterface<IValueSerialize>(new CSerializer(object), true, kIValueSerializeId);
    return dynamic;
}

template <class IWritable>
void AddWritable(CDynamicObject* dynamic, IWritable* object, const char* writableId, IValueSerializable* deserializer)
{
    dynamic->AddInterface<IWritable>(object, false, writableId);
    dynamic->AddInterface<Core::ICapture>(object, false, ModelIds::kICapture);
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
}

} // namespace

Objects::ICustomPropertyInitFactory* CModelDynamicObjectFactory::SetCustomPropertyInitFactory(
    Objects::ICustomPropertyInitFactory* factory)
{
    Objects::ICustomPropertyInitFactory* previous = m_initFactory;
    m_initFactory = factory;
    return previous;
}

Objects::ICustomPropertyInit* CModelDynamicObjectFactory::NewInit() const
{
    return m_initFactory ? m_initFactory->CreateCustomPropertyInit() : nullptr;
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstParamObject(Objects::IConstCaptureParam* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureParam, ModelValueSerializer<Objects::IConstCaptureParam>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureParam);
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstStringObject(Objects::IConstCaptureString* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureString, ModelValueSerializer<Objects::IConstCaptureString>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureString);
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstCurveObject(Objects::IConstCaptureCurve* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureCurve, ModelTypedValueSerializer<Objects::IConstCaptureCurve>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureCurve);
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstSurfaceObject(Objects::IConstCaptureSurface* object, int owned, int extra)
{
    return BuildConst<Objects::IConstCaptureSurface, ModelTypedValueSerializer<Objects::IConstCaptureSurface>>(
        object, owned, kConstInterfaces + extra, Guids::kIConstCaptureSurface);
}

CDynamicObject* CModelDynamicObjectFactory::CreateConstCustomPropertyObject(Objects::IConstCaptureCustomProperty* object,
                                                                             int owned, int extra)
{
    CDynamicObject* dynamic =
        BuildConst<Objects::IConstCaptureCustomProperty, ModelTypedValueSerializer<Objects::IConstCaptureCustomProperty>>(
            object, owned, kConstInterfaces + 1 + extra, Guids::kIConstCaptureCustomProperty);
    dynamic->AddInterface<IFileSaver>(new CCustomPropertyFileSaver(object), true, Ids::kIFileSaver);
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::CreateParamObject(Objects::ICaptureParam* object, int owned, int extra)
{
    CDynamicObject* dynamic = BuildConst<Objects::IConstCaptureParam, ModelValueSerializer<Objects::IConstCaptureParam>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureParam);
    AddWritable<Objects::ICaptureParam>(dynamic, object, Guids::kICaptureParam,
                                        new ModelValueDeSerializer<Objects::ICaptureParam>(object));
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::CreateStringObject(Objects::ICaptureString* object, int owned, int extra)
{
    CDynamicObject* dynamic = BuildConst<Objects::IConstCaptureString, ModelValueSerializer<Objects::IConstCaptureString>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureString);
    AddWritable<Objects::ICaptureString>(dynamic, object, Guids::kICaptureString,
                                         new ModelValueDeSerializer<Objects::ICaptureString>(object));
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::CreateCurveObject(Objects::ICaptureCurve* object, int owned, int extra)
{
    CDynamicObject* dynamic = BuildConst<Objects::IConstCaptureCurve, ModelTypedValueSerializer<Objects::IConstCaptureCurve>>(
        object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureCurve);
    AddWritable<Objects::ICaptureCurve>(dynamic, object, Guids::kICaptureCurve,
                                        new ModelTypedValueDeSerializer<Objects::ICaptureCurve>(object));
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::CreateSurfaceObject(Objects::ICaptureSurface* object, int owned, int extra)
{
    CDynamicObject* dynamic =
        BuildConst<Objects::IConstCaptureSurface, ModelTypedValueSerializer<Objects::IConstCaptureSurface>>(
            object, owned, kConstInterfaces + kWritableInterfaces + extra, Guids::kIConstCaptureSurface);
    AddWritable<Objects::ICaptureSurface>(dynamic, object, Guids::kICaptureSurface,
                                          new ModelTypedValueDeSerializer<Objects::ICaptureSurface>(object));
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::CreateCustomPropertyObject(Objects::ICaptureCustomProperty* object, int owned,
                                                                        int extra)
{
    CDynamicObject* dynamic =
        BuildConst<Objects::IConstCaptureCustomProperty, ModelTypedValueSerializer<Objects::IConstCaptureCustomProperty>>(
            object, owned, kConstInterfaces + kWritableInterfaces + 1 + extra, Guids::kIConstCaptureCustomProperty);
    dynamic->AddInterface<Objects::ICaptureCustomProperty>(object, false, Guids::kICaptureCustomProperty);
    dynamic->AddInterface<Core::ICapture>(object, false, ModelIds::kICapture);
    dynamic->AddInterface<IFileLoader>(new CCustomPropertyFileLoader(object, NewInit()), true, Ids::kIFileLoader);
    Objects::ICustomPropertyInit* init = NewInit();
    auto* deserializer = new ModelTypedValueDeSerializer<Objects::ICaptureCustomProperty>(object, init, init);
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
    return dynamic;
}

CDynamicObject* CModelDynamicObjectFactory::BuildConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra, int more)
{
    auto* dynamic = new CDynamicObject(kConstInterfaces + more + extra);
    dynamic->AddInterface<IConstObjectsGroup>(group, owned == 1, Guids::kIConstObjectsGroup);
    dynamic->AddInterface<Core::IValueChangedEventProvider>(group, false, ModelIds::kIValueChangedEventProvider);
    dynamic->AddInterface<Core::IConstCapture>(group, false, ModelIds::kIConstCapture);
    dynamic->AddInterface<IConstObjectInfo>(const_cast<IConstObjectInfo*>(&group->GetInfo()), false, Guids::kIConstObjectInfo);
    dynamic->AddInterface<IValueSerialize>(new CObjectsGroupContentValueSerializer(group, m_policy), true,
                                           kIValueSerializeId);
    return dynamic;
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra)
{
    return BuildConstObjectsGroup(group, owned, extra, 0);
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForObjectsGroup(IObjectsGroup* group, int owned, int extra)
{
    CDynamicObject* dynamic = BuildConstObjectsGroup(group, owned, extra, kWritableInterfaces);
    dynamic->AddInterface<IObjectsGroup>(group, false, Guids::kIObjectsGroup);
    dynamic->AddInterface<Core::ICapture>(group, false, ModelIds::kICapture);
    auto* deserializer = new CObjectsGroupContentValueDeSerializer(group, m_policy);
    dynamic->AddInterface<IValueSerializable>(deserializer, true, kIValueSerializableId);
    dynamic->AddInterface<IValueDeSerialize>(deserializer, false, kIValueDeSerializeId);
    return dynamic;
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForConstCollection(IConstCollection* collection, int owned,
                                                                                int extra)
{
    auto* dynamic = new CDynamicObject(1 + extra);
    dynamic->AddInterface<IConstCollection>(collection, owned == 1, Guids::kIConstCollection);
    return dynamic;
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForCollection(ICollection* collection, int owned, int extra)
{
    auto* dynamic = new CDynamicObject(2 + extra);
    dynamic->AddInterface<IConstCollection>(collection, false, Guids::kIConstCollection);
    dynamic->AddInterface<ICollection>(collection, owned == 1, Guids::kICollection);
    return dynamic;
}

Runtime::IDynamicObject* CModelDynamicObjectFactory::CreateForAction(Objects::IConstAction* action, int owned, int extra)
{
    auto* dynamic = new CDynamicObject(1 + extra);
    dynamic->AddInterface<Objects::IConstAction>(action, owned == 1, Guids::kIConstAction);
    return dynamic;
}

} // namespace Corvel::DataModel
