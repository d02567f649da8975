#pragma once

// The deferred bindings of a formula object: one connect command per free name of its formula,
// run when the model is linked.

#include "appengine/factory/ConnectCommands.h"
#include "appengine/factory/SkinModelFactory.h"

#include <memory>

namespace Corvel::AppEngine::Detail {

template <class TObject, class I>
void QueueBindings(CSkinModelFactory& factory, TObject* object, Containers::IConstValueIterator<const char*>* names,
                   void (TObject::*member)(const char*, I&))
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> iterator(names);
    for (iterator->First(); !iterator->IsDone(); iterator->Next()) {
        const char* name = iterator->GetValue();
        factory.AddConnectCommand(
            new TConnectByRefWithIdCommand<TObject, I>(factory.GetObjectsDictionary(), object, member, name, name));
    }
}

// Parameters first, then curves, then surfaces.
template <class TObject>
void QueueFormulaBindings(CSkinModelFactory& factory, TObject* object)
{
    const auto& formula = object->GetFormula();
    QueueBindings(factory, object, formula.GetConstantParameterNames(), &TObject::ConnectParameter);
    QueueBindings(factory, object, formula.GetFunctionParameterNames(), &TObject::ConnectCurve);
    QueueBindings(factory, object, formula.GetBinaryFunctionParameterNames(), &TObject::ConnectSurface);
}

} // namespace Corvel::AppEngine::Detail
