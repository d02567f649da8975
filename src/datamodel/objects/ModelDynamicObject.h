#pragma once

// Publishes one model object as a dynamic object: the object under the GUIDs of its interfaces,
// its change events, capture state, descriptor and value serializers (a writable object also its
// deserializer, a custom property its file loader or saver).

#include "core/objects/DynamicObject.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/Collection.h"
#include "datamodel/values/CustomPropertyFile.h"
#include "datamodel/objects/ObjectsGroup.h"

namespace Corvel::DataModel::ModelIds {
inline constexpr char kIValueChangedEventProvider[] = "{DC3A7CEB-F679-4717-9E05-43AA308C0208}";
inline constexpr char kICapture[] = "{34B7CD13-56B2-453F-95B4-15D0EC4D71FE}";
inline constexpr char kIConstCapture[] = "{40047891-EDD1-426A-877A-93CEEF991585}";
} // namespace Corvel::DataModel::ModelIds

namespace Corvel::DataModel {

class IDataModelPersistencyPolicy;

// Built on the stack by its users. owned: 1 when the dynamic object owns the model object, which
// is then deleted also when the creation fails (it throws what refused it). extra: how many more
// interfaces the caller will add.
class CModelDynamicObjectFactory {
public:
    using CDynamicObject = Runtime::CDynamicObject;
    using IDynamicObject = Runtime::IDynamicObject;

    // Neither is owned; both may be null.
    CModelDynamicObjectFactory(const IDataModelPersistencyPolicy* policy, Objects::ICustomPropertyInitFactory* initFactory)
        : m_policy(policy), m_initFactory(initFactory)
    {
    }

    const IDataModelPersistencyPolicy* GetPolicy() const { return m_policy; }
    Objects::ICustomPropertyInitFactory* GetCustomPropertyInitFactory() const { return m_initFactory; }
    Objects::ICustomPropertyInitFactory* SetCustomPropertyInitFactory(Objects::ICustomPropertyInitFactory* factory);

    // Read-only values: the object, its events, capture, descriptor and serializer.
    CDynamicObject* CreateConstParamObject(Objects::IConstCaptureParam* object, int owned, int extra = 0);
    CDynamicObject* CreateConstStringObject(Objects::IConstCaptureString* object, int owned, int extra = 0);
    CDynamicObject* CreateConstCurveObject(Objects::IConstCaptureCurve* object, int owned, int extra = 0);
    CDynamicObject* CreateConstSurfaceObject(Objects::IConstCaptureSurface* object, int owned, int extra = 0);
    CDynamicObject* CreateConstCustomPropertyObject(Objects::IConstCaptureCustomProperty* object, int owned, int extra = 0);
    // Writable values add the writable face, capture control and the deserializer.
    CDynamicObject* CreateParamObject(Objects::ICaptureParam* object, int owned, int extra = 0);
    CDynamicObject* CreateStringObject(Objects::ICaptureString* object, int owned, int extra = 0);
    CDynamicObject* CreateCurveObject(Objects::ICaptureCurve* object, int owned, int extra = 0);
    CDynamicObject* CreateSurfaceObject(Objects::ICaptureSurface* object, int owned, int extra = 0);
    CDynamicObject* CreateCustomPropertyObject(Objects::ICaptureCustomProperty* object, int owned, int extra = 0);

    IDynamicObject* CreateForConstParam(Objects::IConstCaptureParam* object, int owned, int extra = 0)
    {
        return CreateConstParamObject(object, owned, extra);
    }
    IDynamicObject* CreateForConstString(Objects::IConstCaptureString* object, int owned, int extra = 0)
    {
        return CreateConstStringObject(object, owned, extra);
    }
    IDynamicObject* CreateForConstCurve(Objects::IConstCaptureCurve* object, int owned, int extra = 0)
    {
        return CreateConstCurveObject(object, owned, extra);
    }
    IDynamicObject* CreateForConstSurface(Objects::IConstCaptureSurface* object, int owned, int extra = 0)
    {
        return CreateConstSurfaceObject(object, owned, extra);
    }
    IDynamicObject* CreateForConstCustomProperty(Objects::IConstCaptureCustomProperty* object, int owned, int extra = 0)
    {
        return CreateConstCustomPropertyObject(object, owned, extra);
    }
    IDynamicObject* CreateForParam(Objects::ICaptureParam* object, int owned, int extra = 0)
    {
        return CreateParamObject(object, owned, extra);
    }
    IDynamicObject* CreateForString(Objects::ICaptureString* object, int owned, int extra = 0)
    {
        return CreateStringObject(object, owned, extra);
    }
    IDynamicObject* CreateForCurve(Objects::ICaptureCurve* object, int owned, int extra = 0)
    {
        return CreateCurveObject(object, owned, extra);
    }
    IDynamicObject* CreateForSurface(Objects::ICaptureSurface* object, int owned, int extra = 0)
    {
        return CreateSurfaceObject(object, owned, extra);
    }
    IDynamicObject* CreateForCustomProperty(Objects::ICaptureCustomProperty* object, int owned, int extra = 0)
    {
        return CreateCustomPropertyObject(object, owned, extra);
    }

    IDynamicObject* CreateForConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra = 0);
    IDynamicObject* CreateForObjectsGroup(IObjectsGroup* group, int owned, int extra = 0);
    IDynamicObject* CreateForConstCollection(IConstCollection* collection, int owned, int extra = 0);
    IDynamicObject* CreateForCollection(ICollection* collection, int owned, int extra = 0);
    IDynamicObject* CreateForAction(Objects::IConstAction* action, int owned, int extra = 0);

private:
    // A new initializer of the init factory, or null.
    Objects::ICustomPropertyInit* NewInit() const;
    CDynamicObject* BuildConstObjectsGroup(IConstObjectsGroup* group, int owned, int extra, int more);

    const IDataModelPersistencyPolicy* m_policy;
    Objects::ICustomPropertyInitFactory* m_initFactory;
};

} // namespace Corvel::DataModel
