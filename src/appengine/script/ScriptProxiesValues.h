#pragma once

// The proxies of value objects (parameters, strings, curves, surfaces) and of actions. Reads ask
// the model object every time; writes go through its SetValue, which applies the object's own
// rules (range, steps) and notifies its listeners. A detached proxy raises "Dead object access"
// and answers neutral values: 0, the empty string, no write.

#include "appengine/script/ScriptObjectsHolder.h"
#include "datamodel/objects/Action.h"
#include "datamodel/values/CaptureObjects.h"

#include <string>

namespace Corvel::AppEngine {

class CASConstCaptureParamProxy : public CASProxyBase {
public:
    CASConstCaptureParamProxy(CASObjectsHolder* holder, const DataModel::Objects::IConstCaptureParam* param);
    void Detach() override;

    // The value, 0 on a detached proxy.
    double OpImplConv() const;
    double OpAdd(double x) const { return OpImplConv() + x; }
    double OpSub(double x) const { return OpImplConv() - x; }
    double OpMul(double x) const { return OpImplConv() * x; }
    double OpDiv(double x) const { return OpImplConv() / x; }

protected:
    const DataModel::Objects::IConstCaptureParam* m_constParam;
};

// Every write is one SetValue: no clamping, snapping or capture here.
class CASCaptureParamProxy : public CASConstCaptureParamProxy {
public:
    CASCaptureParamProxy(CASObjectsHolder* holder, DataModel::Objects::ICaptureParam* param);
    void Detach() override;

    CASCaptureParamProxy& OpAssign(double x);
    CASCaptureParamProxy& OpAssignBool(bool b) { return OpAssign(b ? 1.0 : 0.0); }
    CASCaptureParamProxy& OpPostInc() { return OpAssign(OpImplConv() + 1.0); }
    CASCaptureParamProxy& OpPostDec() { return OpAssign(OpImplConv() - 1.0); }
    CASCaptureParamProxy& OpAddAssign(double x) { return OpAssign(OpImplConv() + x); }
    CASCaptureParamProxy& OpSubAssign(double x) { return OpAssign(OpImplConv() - x); }
    CASCaptureParamProxy& OpMulAssign(double x) { return OpAssign(OpImplConv() * x); }
    CASCaptureParamProxy& OpDivAssign(double x) { return OpAssign(OpImplConv() / x); }

private:
    DataModel::Objects::ICaptureParam* m_param;
};

class CASConstCaptureStringProxy : public CASProxyBase {
public:
    CASConstCaptureStringProxy(CASObjectsHolder* holder, const DataModel::Objects::IConstCaptureString* text);
    void Detach() override;

    // The text ("" for a null text and on a detached proxy).
    std::string OpImplConv() const;
    std::string OpAddProxy(const CASConstCaptureStringProxy& other) const { return OpImplConv() + other.OpImplConv(); }
    std::string OpAddText(const std::string& other) const { return OpImplConv() + other; }

protected:
    const DataModel::Objects::IConstCaptureString* m_constText;
};

class CASCaptureStringProxy : public CASConstCaptureStringProxy {
public:
    CASCaptureStringProxy(CASObjectsHolder* holder, DataModel::Objects::ICaptureString* text);
    void Detach() override;

    CASCaptureStringProxy& OpAssignText(const std::string& text);
    // The other's text is read first: a detached source writes "" into a live target.
    CASCaptureStringProxy& OpAssignProxy(const CASConstCaptureStringProxy& other)
    {
        return OpAssignText(other.OpImplConv());
    }
    CASCaptureStringProxy& OpAddAssignProxy(const CASConstCaptureStringProxy& other);
    CASCaptureStringProxy& OpAddAssignText(const std::string& text) { return OpAssignText(OpImplConv() + text); }

private:
    DataModel::Objects::ICaptureString* m_text;
};

class CASConstCaptureCurveProxy : public CASProxyBase {
public:
    CASConstCaptureCurveProxy(CASObjectsHolder* holder, const DataModel::Objects::IConstCaptureCurve* curve);
    void Detach() override;

    // The curve's current function at x; 0 on a detached proxy.
    double OpCall(double x) const;
    // Null when detached (without raising).
    const DataModel::Objects::IConstCaptureCurve* GetConstCurve() const { return m_constCurve; }

protected:
    const DataModel::Objects::IConstCaptureCurve* m_constCurve;
};

class CASCaptureCurveProxy : public CASConstCaptureCurveProxy {
public:
    CASCaptureCurveProxy(CASObjectsHolder* holder, DataModel::Objects::ICaptureCurve* curve);
    void Detach() override;

    // Copying the function is the model object's business.
    CASCaptureCurveProxy& OpAssign(const CASConstCaptureCurveProxy& other);

private:
    DataModel::Objects::ICaptureCurve* m_curve;
};

class CASConstCaptureSurfaceProxy : public CASProxyBase {
public:
    CASConstCaptureSurfaceProxy(CASObjectsHolder* holder, const DataModel::Objects::IConstCaptureSurface* surface);
    void Detach() override;

    double OpCall(double x, double y) const;
    const DataModel::Objects::IConstCaptureSurface* GetConstSurface() const { return m_constSurface; }

protected:
    const DataModel::Objects::IConstCaptureSurface* m_constSurface;
};

class CASCaptureSurfaceProxy : public CASConstCaptureSurfaceProxy {
public:
    CASCaptureSurfaceProxy(CASObjectsHolder* holder, DataModel::Objects::ICaptureSurface* surface);
    void Detach() override;

    CASCaptureSurfaceProxy& OpAssign(const CASConstCaptureSurfaceProxy& other);

private:
    DataModel::Objects::ICaptureSurface* m_surface;
};

// Whether a disabled action runs is the action's business.
class CASConstActionProxy : public CASProxyBase {
public:
    CASConstActionProxy(CASObjectsHolder* holder, DataModel::Objects::IConstAction* action);
    void Detach() override;

    void OpCall();

private:
    DataModel::Objects::IConstAction* m_action;
};

} // namespace Corvel::AppEngine
