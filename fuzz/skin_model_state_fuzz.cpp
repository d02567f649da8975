// Bytes from the fuzzer read as the saved state of a skin model that holds persistent
// parameters, a string and a group, then written and read back again.
// The first byte picks the applicative context (bits 0-1: none, "Preset", "Init", "Undo"),
// whether the stream is incremental (bit 2) and whether the model is enabled (bit 3); the rest is
// the XML text.
#include "appengine/model/SkinModel.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/objects/ObjectsGroup.h"

#include "support/StateRoundTrip.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

using namespace Corvel;

namespace {

std::unique_ptr<AppEngine::CSkinModel> NewFuzzedModel()
{
    auto model = std::make_unique<AppEngine::CSkinModel>(nullptr, nullptr, nullptr, nullptr);
    const char* ids[] = {"gain", "mix", "freq"};
    for (const char* id : ids) {
        auto* param = new DataModel::Objects::CCaptureParam();
        param->GetWritableInfo().SetName(id);
        param->GetWritableInfo().SetMax(100);
        model->AddObject(id, param, nullptr, 1);
        model->AddPersistentObject(id, nullptr, true);
    }
    auto* text = new DataModel::Objects::CCaptureString("text");
    model->AddObject("label", static_cast<DataModel::Objects::ICaptureString*>(text), nullptr, 1);
    model->AddPersistentObject("label", nullptr, false);

    auto* group = new DataModel::CObjectsGroup();
    auto* inner = new DataModel::Objects::CCaptureParam();
    inner->GetWritableInfo().SetMax(1);
    model->AddObject("group.inner", inner, nullptr, 1);
    group->AddObject("inner", model->GetObjects().GetObject("group.inner"));
    model->AddObject("group", static_cast<DataModel::IObjectsGroup*>(group), nullptr, 1);
    model->AddPersistentObject("group", nullptr, true);
    return model;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    std::unique_ptr<AppEngine::CSkinModel> model = NewFuzzedModel();
    model->SetEnabled((data[0] & 8) != 0);
    CorvelFuzz::RoundTripState(data, size, "skin_state", *model, [] {});
    return 0;
}
