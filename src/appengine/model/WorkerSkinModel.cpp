#include "appengine/model/WorkerSkinModel.h"

namespace Corvel::AppEngine {

struct CWorkerSkinModel::CParts {
    CParts()
        : model(&loop, &loop, nullptr, nullptr), enable(this, &CParts::Enable), disable(this, &CParts::Disable)
    {
    }
    // The thread ends first, so that nothing of the model runs while it goes.
    ~CParts() { loop.Stop(); }
    CParts(const CParts&) = delete;
    CParts& operator=(const CParts&) = delete;

    void Enable() { model.SetEnabled(true); }
    void Disable() { model.SetEnabled(false); }

    System::CMessageLoop loop;
    CSkinModel model;
    Core::TCommand<CParts> enable;
    Core::TCommand<CParts> disable;
};

namespace {

// The thread that finishes the destructions begun on a worker's own thread. Made on first use.
System::CMessageLoopThread& HandOverLoop()
{
    static System::CMessageLoopThread loop;
    return loop;
}

template <class T>
class TDeleteCommand : public Core::ICommand {
public:
    explicit TDeleteCommand(T* object) : m_object(object) {}
    ~TDeleteCommand() override { delete m_object; }
    TDeleteCommand(const TDeleteCommand&) = delete;
    TDeleteCommand& operator=(const TDeleteCommand&) = delete;
    void Execute() override
    {
        T* object = m_object;
        m_object = nullptr;
        delete object;
    }

private:
    T* m_object;
};

class CNothing : public Core::ICommand {
public:
    void Execute() override {}
};

} // namespace

CWorkerSkinModel::CWorkerSkinModel() : m_parts(new CParts()) {}

CWorkerSkinModel::~CWorkerSkinModel()
{
    if (!m_parts->loop.IsCurrentThread()) {
        delete m_parts;
        return;
    }
    // Ends the loop after the command that runs this destructor; the other thread joins it.
    m_parts->loop.Stop();
    HandOverLoop().InvokeAsync(new TDeleteCommand<CParts>(m_parts), true);
}

CSkinModel& CWorkerSkinModel::GetModel()
{
    return m_parts->model;
}

System::CMessageLoop& CWorkerSkinModel::GetLoop()
{
    return m_parts->loop;
}

void CWorkerSkinModel::Start(float priority)
{
    if (!m_parts->loop.IsThreadActive())
        m_parts->loop.Start(priority);
    m_parts->loop.InvokeAsync(&m_parts->enable, false);
}

void CWorkerSkinModel::Disconnect()
{
    if (m_parts->loop.Invoke(&m_parts->disable, false))
        return;
    // No thread runs the model: nothing else touches it.
    if (!m_parts->loop.IsThreadActive())
        m_parts->model.SetEnabled(false);
}

void CWorkerSkinModel::WaitForHandedOverDestructions()
{
    CNothing nothing;
    HandOverLoop().Invoke(&nothing, false);
}

} // namespace Corvel::AppEngine
