/*
 * Gives scripts typed access to single model values and lets them run model actions. The const
 * classes read through one pointer; the mutable ones add a second pointer to the same object for
 * writing, so a compound assignment is a read through the base followed by one write. No value is
 * cached between calls. Detach clears the pointers, and each later access checks its pointer
 * before it touches the model.
 */
#include "appengine/script/ScriptProxiesValues.h"

namespace Corvel::AppEngine {

using namespace DataModel::Objects;

CASConstCaptureParamProxy::CASConstCaptureParamProxy(CASObjectsHolder* holder, const IConstCaptureParam* param)
    : CASProxyBase(holder), m_constParam(param)
{
    m_kind = ScriptObjectKind::ConstParam;
}

void CASConstCaptureParamProxy::Detach()
{
    m_constParam = nullptr;
}

double CASConstCaptureParamProxy::OpImplConv() const
{
    if (!m_constParam) {
        RaiseDeadObjectAccess();
        // Raising does not leave this method, so a value must still be returned; the operators in
        // the header go on calculating with this 0.
        return 0.0;
    }
    return m_constParam->GetValue();
}

CASCaptureParamProxy::CASCaptureParamProxy(CASObjectsHolder* holder, ICaptureParam* param)
    : CASConstCaptureParamProxy(holder, param), m_param(param)
{
    m_kind = ScriptObjectKind::Param;
}

void CASCaptureParamProxy::Detach()
{
    // The write pointer and the base's read pointer name the same object, so both have to go
    // together.
    m_param = nullptr;
    CASConstCaptureParamProxy::Detach();
}

// The compound operators end here. With a value of 3, adding 2 reads 3 and calls SetValue(5). On a
// detached proxy the read raises and gives 0, then this raises again and writes nothing.
CASCaptureParamProxy& CASCaptureParamProxy::OpAssign(double x)
{
    if (!m_param)
        RaiseDeadObjectAccess();
    else
        m_param->SetValue(x);
    return *this;
}

CASConstCaptureStringProxy::CASConstCaptureStringProxy(CASObjectsHolder* holder, const IConstCaptureString* text)
    : CASProxyBase(holder), m_constText(text)
{
    m_kind = ScriptObjectKind::ConstString;
}

void CASConstCaptureStringProxy::Detach()
{
    m_constText = nullptr;
}

// The script gets its own copy, which later changes of the model text do not affect. The null
// check is needed because a std::string cannot be built from a null pointer.
std::string CASConstCaptureStringProxy::OpImplConv() const
{
    if (!m_constText) {
        RaiseDeadObjectAccess();
        return std::string();
    }
    const char* text = m_constText->GetValue();
    return text ? std::string(text) : std::string();
}

CASCaptureStringProxy::CASCaptureStringProxy(CASObjectsHolder* holder, ICaptureString* text)
    : CASConstCaptureStringProxy(holder, text), m_text(text)
{
    m_kind = ScriptObjectKind::String;
}

void CASCaptureStringProxy::Detach()
{
    m_text = nullptr;
    CASConstCaptureStringProxy::Detach();
}

CASCaptureStringProxy& CASCaptureStringProxy::OpAssignText(const std::string& text)
{
    if (!m_text)
        RaiseDeadObjectAccess();
    else
        m_text->SetValue(text.c_str());
    return *this;
}

CASCaptureStringProxy& CASCaptureStringProxy::OpAddAssignProxy(const CASConstCaptureStringProxy& other)
{
    // The other's text first: a += a doubles the text.
    const std::string tail = other.OpImplConv();
    return OpAssignText(OpImplConv() + tail);
}

CASConstCaptureCurveProxy::CASConstCaptureCurveProxy(CASObjectsHolder* holder, const IConstCaptureCurve* curve)
    : CASProxyBase(holder), m_constCurve(curve)
{
    m_kind = ScriptObjectKind::ConstCurve;
}

void CASConstCaptureCurveProxy::Detach()
{
    m_constCurve = nullptr;
}

double CASConstCaptureCurveProxy::OpCall(double x) const
{
    if (!m_constCurve) {
        RaiseDeadObjectAccess();
        return 0.0;
    }
    // The function is fetched for each call, so a curve assigned in the meantime takes effect at
    // once.
    return m_constCurve->GetValue().Evaluate(x);
}

CASCaptureCurveProxy::CASCaptureCurveProxy(CASObjectsHolder* holder, ICaptureCurve* curve)
    : CASConstCaptureCurveProxy(holder, curve), m_curve(curve)
{
    m_kind = ScriptObjectKind::Curve;
}

void CASCaptureCurveProxy::Detach()
{
    m_curve = nullptr;
    CASConstCaptureCurveProxy::Detach();
}

// Unlike a string assignment, a detached source writes nothing: the target keeps its function.
CASCaptureCurveProxy& CASCaptureCurveProxy::OpAssign(const CASConstCaptureCurveProxy& other)
{
    const IConstCaptureCurve* source = other.GetConstCurve();
    if (!m_curve || !source)
        RaiseDeadObjectAccess();
    else
        m_curve->SetValue(source->GetValue());
    return *this;
}

CASConstCaptureSurfaceProxy::CASConstCaptureSurfaceProxy(CASObjectsHolder* holder,
                                                         const IConstCaptureSurface* surface)
    : CASProxyBase(holder), m_constSurface(surface)
{
    m_kind = ScriptObjectKind::ConstSurface;
}

void CASConstCaptureSurfaceProxy::Detach()
{
    m_constSurface = nullptr;
}

double CASConstCaptureSurfaceProxy::OpCall(double x, double y) const
{
    if (!m_constSurface) {
        RaiseDeadObjectAccess();
        return 0.0;
    }
    return m_constSurface->GetValue().Evaluate(x, y);
}

CASCaptureSurfaceProxy::CASCaptureSurfaceProxy(CASObjectsHolder* holder, ICaptureSurface* surface)
    : CASConstCaptureSurfaceProxy(holder, surface), m_surface(surface)
{
    m_kind = ScriptObjectKind::Surface;
}

void CASCaptureSurfaceProxy::Detach()
{
    m_surface = nullptr;
    CASConstCaptureSurfaceProxy::Detach();
}

// Needs both sides alive, as for curves; the source may be a read-only surface, since only its
// const interface is used.
CASCaptureSurfaceProxy& CASCaptureSurfaceProxy::OpAssign(const CASConstCaptureSurfaceProxy& other)
{
    const IConstCaptureSurface* source = other.GetConstSurface();
    if (!m_surface || !source)
        RaiseDeadObjectAccess();
    else
        m_surface->SetValue(source->GetValue());
    return *this;
}

CASConstActionProxy::CASConstActionProxy(CASObjectsHolder* holder, IConstAction* action)
    : CASProxyBase(holder), m_action(action)
{
    m_kind = ScriptObjectKind::Action;
}

void CASConstActionProxy::Detach()
{
    m_action = nullptr;
}

// Nothing of the proxy is used after Execute, so the action may itself cause this proxy to be
// detached.
void CASConstActionProxy::OpCall()
{
    if (!m_action)
        RaiseDeadObjectAccess();
    else
        m_action->Execute();
}

} // namespace Corvel::AppEngine
