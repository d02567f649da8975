/*
 * Computes z afresh on each read from the surface and the two parameters it points to; only the
 * descriptor is a copy. Each setter detaches the old source, stores the new pointer and attaches
 * it under that source's role, and the surface has an extra listener that keeps the descriptor
 * current. A surface must stay alive until it is replaced or disconnected, since its listener is
 * removed through it.
 */
#include "datamodel/values/SurfaceValueParam.h"

namespace Corvel::DataModel::Objects {

namespace {
enum ESurfaceValueRole { kSurfaceRoleX = 0, kSurfaceRoleY = 1, kSurfaceRoleSurface = 2 };
}

CCaptureSurfaceValueParam::CCaptureSurfaceValueParam(const IConstCaptureSurface* surface, const IConstCaptureParam* xParam,
                                                     const IConstCaptureParam* yParam)
    : m_surfaceInfoListener(this, &CCaptureSurfaceValueParam::OnSurfaceInfoChanged)
{
    SetSurface(surface);
    SetXParam(xParam);
    SetYParam(yParam);
}

CCaptureSurfaceValueParam::~CCaptureSurfaceValueParam()
{
    // m_surfaceInfoListener is a member, so it has to leave the surface's provider before it is
    // destroyed.
    Disconnect();
}

void CCaptureSurfaceValueParam::SetSurface(const IConstCaptureSurface* surface)
{
    if (m_surface) {
        DetachSource(kSurfaceRoleSurface, m_surface);
        m_surface->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_surfaceInfoListener);
    }
    // With null the descriptor keeps the last surface's Z axis, so if its default was 5, GetValue
    // goes on returning 5.
    m_surface = surface;
    if (!m_surface)
        return;
    m_info.CopyFrom(m_surface->GetInfo().GetZInfo());
    AttachSource(kSurfaceRoleSurface, m_surface);
    m_surface->GetInfo().GetInfoChangedEventProvider().AddListener(m_surfaceInfoListener);
}

void CCaptureSurfaceValueParam::SetXParam(const IConstCaptureParam* xParam)
{
    DetachSource(kSurfaceRoleX, m_xParam);
    m_xParam = xParam;
    AttachSource(kSurfaceRoleX, m_xParam);
}

void CCaptureSurfaceValueParam::SetYParam(const IConstCaptureParam* yParam)
{
    DetachSource(kSurfaceRoleY, m_yParam);
    m_yParam = yParam;
    AttachSource(kSurfaceRoleY, m_yParam);
}

double CCaptureSurfaceValueParam::GetValue() const
{
    if (!m_surface || !m_xParam || !m_yParam)
        return m_info.GetDefaultValue();
    return m_surface->GetValue().Evaluate(m_xParam->GetValue(), m_yParam->GetValue());
}

void CCaptureSurfaceValueParam::Disconnect()
{
    SetSurface(nullptr);
    SetXParam(nullptr);
    SetYParam(nullptr);
}

void CCaptureSurfaceValueParam::OnSurfaceInfoChanged()
{
    if (m_surface)
        m_info.CopyFrom(m_surface->GetInfo().GetZInfo());
}

} // namespace Corvel::DataModel::Objects
