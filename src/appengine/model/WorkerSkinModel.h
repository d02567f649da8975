#pragma once

// A skin model that runs on a thread of its own: timers, proxies, links and actions of the model
// all run on the worker loop's thread; other threads reach its objects through that loop's
// invoker only.

#include "appengine/model/SkinModel.h"
#include "core/threads/MessageLoop.h"

namespace Corvel::AppEngine {

class CWorkerSkinModel : public virtual Core::IDisconnect {
public:
    // The loop is not started and the model is disabled.
    CWorkerSkinModel();
    // Stops and joins the loop before the model goes. On the loop's own thread the join cannot
    // happen: the destruction is handed to another thread, which joins and then destroys.
    ~CWorkerSkinModel() override;
    CWorkerSkinModel(const CWorkerSkinModel&) = delete;
    CWorkerSkinModel& operator=(const CWorkerSkinModel&) = delete;

    // Build the model before Start: until then no timer of it runs.
    CSkinModel& GetModel();
    System::CMessageLoop& GetLoop();

    // Starts the loop when it does not run yet (a negative priority keeps the default) and has
    // the model enabled on it; returns at once.
    void Start(float priority = -1.0f);
    // Disables the model on the loop's thread and waits for it.
    void Disconnect() override;

    // Returns once every destruction handed over so far has ended.
    static void WaitForHandedOverDestructions();

private:
    struct CParts;
    CParts* m_parts;
};

} // namespace Corvel::AppEngine
