#include "appengine/script/ScriptGraphics.h"

#include "appengine/script/ScriptGraphicsCalls.h"
#include "appengine/script/ScriptGraphicsObjects.h"
#include "appengine/script/ScriptModelTypes.h"
#include "graphics/DeviceBridge.h"
#include "scripting/ASEngine.h"

#include <cmath>
#include <initializer_list>
#include <string>

namespace Corvel::AppEngine::ScriptGraphics {

using namespace AngelScript;
using Graphics::IDrawSurface;

namespace {

// ---- checks ----

// cairo keeps a context that met a non-finite number in an error state for good, and the canvas
// surface is shared with the rest of the skin: such numbers never reach it.
bool AreGraphicsArgumentsFinite(std::initializer_list<double> values)
{
    for (double value : values) {
        if (!std::isfinite(value)) {
            RaiseScriptException("Zq::Graphics: a number that is not finite (NaN or infinite)");
            return false;
        }
    }
    return true;
}

// Numbers outside cairo's own ranges would reach its renderer as values it never expects.
bool IsGraphicsEnumInRange(int value, int last, const char* what)
{
    if (value >= 0 && value <= last)
        return true;
    RaiseScriptException(("Zq::Graphics: " + std::to_string(value) + " is not a " + what).c_str());
    return false;
}

constexpr int kLastBlendMode = 28;      // cairo's last operator, HSL luminosity
constexpr int kLastPatternExtend = 3;   // pad
constexpr int kLastPatternFilter = 5;   // gaussian
constexpr int kLastFontSlant = 2;       // oblique
constexpr int kLastFontWeight = 1;      // bold
constexpr int kLastTextExtentMode = 1;  // as typographic line

const char* GraphicsTextOf(const std::string* text) { return text ? text->c_str() : ""; }

template <class Self>
void AddRefGraphicsObject(Self* self)
{
    self->AddRef();
}

template <class Self>
void ReleaseGraphicsObject(Self* self)
{
    self->Release();
}

void AddRefSelector(CScriptSelector* self) { self->context->AddRef(); }
void ReleaseSelector(CScriptSelector* self) { self->context->Release(); }

// ---- Bitmap and the global functions ----

int BitmapWidth(CScriptBitmap* self) { return self->GetBitmap().GetSize().width; }
int BitmapHeight(CScriptBitmap* self) { return self->GetBitmap().GetSize().height; }

CScriptContext* BitmapBuildContext(CScriptBitmap* self)
{
    return CScriptContext::ForBitmap(self->GetBitmap().CreateDrawSurface(), *self);
}

CScriptBitmap* ScriptLoadImageFile(const std::string* path)
{
    if (!path || path->empty())
        return nullptr;
    return CScriptBitmap::Load(path->c_str());
}

bool ScriptSaveImageFile(const CScriptBitmap* bitmap, const std::string* path)
{
    if (!bitmap || !path || path->empty())
        return false;
    return Graphics::SaveBitmapAsPNG(bitmap->GetBitmap(), path->c_str());
}

CScriptBitmap* ScriptCreateBitmap(int width, int height, int format)
{
    return CScriptBitmap::Create(width, height, format);
}

CScriptContext* ScriptGetCurrentContext() { return CScriptContext::ForCurrentSurface(); }

// ---- DrawSettings ----

void SettingsSetLineWidth(CScriptContext* self, double width)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({width}))
        surface->GetSettings().SetLineWidth(width);
}

void SettingsSetBlendMode(CScriptContext* self, int mode)
{
    if (IDrawSurface* surface = self->Use(); surface && IsGraphicsEnumInRange(mode, kLastBlendMode, "BlendMode"))
        surface->GetSettings().SetBlendMode(mode);
}

// ---- DrawPath ----

void PathMoveTo(CScriptContext* self, double x, double y)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y}))
        surface->GetPath().MoveTo(x, y);
}

void PathRelMoveTo(CScriptContext* self, double dx, double dy)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({dx, dy}))
        surface->GetPath().RelMoveTo(dx, dy);
}

void PathLineTo(CScriptContext* self, double x, double y)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y}))
        surface->GetPath().LineTo(x, y);
}

void PathCurveTo(CScriptContext* self, double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x1, y1, x2, y2, x3, y3}))
        surface->GetPath().CurveTo(x1, y1, x2, y2, x3, y3);
}

void PathRelLineTo(CScriptContext* self, double dx, double dy)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({dx, dy}))
        surface->GetPath().RelLineTo(dx, dy);
}

void PathRelCurveTo(CScriptContext* self, double x1, double y1, double x2, double y2, double x3, double y3)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x1, y1, x2, y2, x3, y3}))
        surface->GetPath().RelCurveTo(x1, y1, x2, y2, x3, y3);
}

void PathArc(CScriptContext* self, double xc, double yc, double radius, double angle1, double angle2)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({xc, yc, radius, angle1, angle2}))
        surface->GetPath().Arc(xc, yc, radius, angle1, angle2);
}

void PathArcNegative(CScriptContext* self, double xc, double yc, double radius, double angle1, double angle2)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({xc, yc, radius, angle1, angle2}))
        surface->GetPath().ArcNegative(xc, yc, radius, angle1, angle2);
}

void PathRectangle(CScriptContext* self, double x, double y, double width, double height)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y, width, height}))
        surface->GetPath().Rectangle(x, y, width, height);
}

void PathText(CScriptContext* self, const std::string* text)
{
    if (IDrawSurface* surface = self->Use())
        surface->GetPath().Text(GraphicsTextOf(text));
}

void PathNewSubPath(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->GetPath().NewSubPath();
}

void PathClose(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->GetPath().Close();
}

void PathClear(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->GetPath().Clear();
}

// ---- DrawTransform ----

void TransformTranslate(CScriptContext* self, double x, double y)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({x, y}))
        surface->GetTransform().Translate(x, y);
}

void TransformScale(CScriptContext* self, double sx, double sy)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({sx, sy}))
        return;
    // A scale by zero cannot be inverted, which cairo takes as an error for good.
    if (sx == 0.0 || sy == 0.0) {
        RaiseScriptException("Zq::Graphics: Scale by zero");
        return;
    }
    surface->GetTransform().Scale(sx, sy);
}

void TransformRotate(CScriptContext* self, double degrees)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({degrees}))
        surface->GetTransform().Rotate(degrees);
}

// ---- DrawPattern and GradientDrawPattern ----

void PatternSelectAsSource(CScriptPattern* self)
{
    if (Graphics::IDrawPattern* pattern = self->UseForSurface())
        pattern->SelectAsSource();
}

void PatternSelectAsMask(CScriptPattern* self)
{
    if (Graphics::IDrawPattern* pattern = self->UseForSurface())
        pattern->SelectAsMask();
}

void PatternSetExtend(CScriptPattern* self, int extend)
{
    if (IsGraphicsEnumInRange(extend, kLastPatternExtend, "PatternExtend"))
        self->GetPattern().SetExtend(extend);
}

void PatternSetFilter(CScriptPattern* self, int filter)
{
    if (IsGraphicsEnumInRange(filter, kLastPatternFilter, "PatternFilter"))
        self->GetPattern().SetFilter(filter);
}

void GradientAddColorStopRGB(CScriptPattern* self, double offset, double r, double g, double b)
{
    if (Graphics::IGradientDrawPattern* gradient = self->GetGradient(); gradient && AreGraphicsArgumentsFinite({offset, r, g, b}))
        gradient->AddColorStopRGB(offset, r, g, b);
}

void GradientAddColorStopRGBA(CScriptPattern* self, double offset, double r, double g, double b, double a)
{
    if (Graphics::IGradientDrawPattern* gradient = self->GetGradient(); gradient && AreGraphicsArgumentsFinite({offset, r, g, b, a}))
        gradient->AddColorStopRGBA(offset, r, g, b, a);
}

// ---- DrawPatternSelect ----

Graphics::IDrawPatternSelect* UseSelector(CScriptSelector* self)
{
    IDrawSurface* surface = self->context->Use();
    if (!surface)
        return nullptr;
    return self->mask ? &surface->GetMask() : &surface->GetSource();
}

void SelectorSetRGB(CScriptSelector* self, double r, double g, double b)
{
    if (Graphics::IDrawPatternSelect* selector = UseSelector(self); selector && AreGraphicsArgumentsFinite({r, g, b}))
        selector->SetRGB(r, g, b);
}

void SelectorSetRGBA(CScriptSelector* self, double r, double g, double b, double a)
{
    if (Graphics::IDrawPatternSelect* selector = UseSelector(self); selector && AreGraphicsArgumentsFinite({r, g, b, a}))
        selector->SetRGBA(r, g, b, a);
}

void SelectorSetBitmap(CScriptSelector* self, const CScriptBitmap* bitmap, double x, double y, int extend, int filter)
{
    Graphics::IDrawPatternSelect* selector = UseSelector(self);
    if (!selector || !bitmap || !AreGraphicsArgumentsFinite({x, y}) || !IsGraphicsEnumInRange(extend, kLastPatternExtend, "PatternExtend") ||
        !IsGraphicsEnumInRange(filter, kLastPatternFilter, "PatternFilter"))
        return;
    selector->SetBitmap(bitmap->GetBitmap(), x, y, extend, filter);
}

// ---- DrawPatternFactory ----

CScriptPattern* PatternsNewRGB(CScriptContext* self, double r, double g, double b)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({r, g, b}))
        return nullptr;
    return CScriptPattern::Create(*self, surface->GetPatterns().NewRGB(r, g, b), nullptr);
}

CScriptPattern* PatternsNewRGBA(CScriptContext* self, double r, double g, double b, double a)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({r, g, b, a}))
        return nullptr;
    return CScriptPattern::Create(*self, surface->GetPatterns().NewRGBA(r, g, b, a), nullptr);
}

CScriptPattern* WrapGradient(CScriptContext& context, Graphics::IGradientDrawPattern* gradient)
{
    return gradient ? CScriptPattern::Create(context, gradient, gradient) : nullptr;
}

CScriptPattern* PatternsNewLinearGradient(CScriptContext* self, double x0, double y0, double x1, double y1)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({x0, y0, x1, y1}))
        return nullptr;
    return WrapGradient(*self, surface->GetPatterns().NewLinearGradient(x0, y0, x1, y1));
}

CScriptPattern* PatternsNewRadialGradient(CScriptContext* self, double cx0, double cy0, double radius0, double cx1,
                                          double cy1, double radius1)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !AreGraphicsArgumentsFinite({cx0, cy0, radius0, cx1, cy1, radius1}))
        return nullptr;
    return WrapGradient(*self, surface->GetPatterns().NewRadialGradient(cx0, cy0, radius0, cx1, cy1, radius1));
}

// ---- DrawFont ----

void FontSelectFontFace(CScriptContext* self, const std::string* family, int slant, int weight)
{
    if (IDrawSurface* surface = self->Use();
        surface && IsGraphicsEnumInRange(slant, kLastFontSlant, "FontSlant") && IsGraphicsEnumInRange(weight, kLastFontWeight, "FontWeight"))
        surface->GetFont().SelectFontFace(GraphicsTextOf(family), slant, weight);
}

void FontSetFontSize(CScriptContext* self, double size)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({size}))
        surface->GetFont().SetFontSize(size);
}

CScriptXY FontGetTextSize(CScriptContext* self, const std::string* text, int mode)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !IsGraphicsEnumInRange(mode, kLastTextExtentMode, "TextExtentMode"))
        return {};
    const Core::C2DDoublePoint size = surface->GetFont().GetTextSize(GraphicsTextOf(text), mode);
    return {size.x, size.y};
}

CScriptRectangle FontGetTextExtents(CScriptContext* self, const std::string* text, int mode)
{
    IDrawSurface* surface = self->Use();
    if (!surface || !IsGraphicsEnumInRange(mode, kLastTextExtentMode, "TextExtentMode"))
        return {};
    const Graphics::C2DDoubleRectangle extents = surface->GetFont().GetTextExtents(GraphicsTextOf(text), mode);
    return {{extents.x, extents.y}, {extents.width, extents.height}};
}

// ---- Context ----

CScriptContext* ContextSelf(CScriptContext* self) { return self; }
CScriptSelector* ContextSource(CScriptContext* self) { return &self->GetSource(); }
CScriptSelector* ContextMask(CScriptContext* self) { return &self->GetMask(); }

void ContextPaint(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->Paint();
}

void ContextPaintWithAlpha(CScriptContext* self, double alpha)
{
    if (IDrawSurface* surface = self->Use(); surface && AreGraphicsArgumentsFinite({alpha}))
        surface->PaintWithAlpha(alpha);
}

void ContextPaintWithMask(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->PaintWithMask();
}

void ContextStrokePath(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->StrokePath();
}

void ContextFillPath(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->FillPath();
}

void ContextClipWithPath(CScriptContext* self)
{
    if (IDrawSurface* surface = self->Use())
        surface->ClipWithPath();
}

void ContextSaveState(CScriptContext* self) { self->SaveState(); }
void ContextRestoreState(CScriptContext* self) { self->RestoreState(); }

void ContextWriteText(CScriptContext* self, const std::string* text)
{
    if (IDrawSurface* surface = self->Use())
        surface->WriteText(GraphicsTextOf(text));
}

// ---- registration ----

void RegisterGraphicsEnums(asIScriptEngine* engine)
{
    struct CEnumValue {
        const char* name;
        int value;
    };
    struct CEnum {
        const char* name;
        std::initializer_list<CEnumValue> values;
    };
    const CEnum enums[] = {
        {"PatternExtend", {{"kExtendNone", 0}, {"kExtendRepeat", 1}, {"kExtendReflect", 2}, {"kExtendPad", 3}}},
        {"PatternFilter",
         {{"kFilterFast", 0}, {"kFilterGood", 1}, {"kFilterBest", 2}, {"kFilterNearest", 3}, {"kFilterBilinear", 4},
          {"kFilterGaussian", 5}}},
        {"FontSlant", {{"kFontSlantNormal", 0}, {"kFontSlantItalic", 1}}},
        {"FontWeight", {{"kFontWeightNormal", 0}, {"kFontWeightBold", 1}}},
        {"TextExtentMode", {{"kTextBoundaries", 0}, {"kTextAsTypographicLine", 1}}},
        {"EPixelFormat", {{"k8Bits", 8}, {"k24Bits", 24}, {"k32Bits", 32}}},
        {"BlendMode",
         {{"kDrawOpOver", 2}, {"kDrawOpXor", 11}, {"kDrawOpAdd", 12}, {"kDrawOpMultiply", 14}, {"kDrawOpDifference", 23}}},
    };
    for (const CEnum& entry : enums) {
        engine->RegisterEnum(entry.name);
        for (const CEnumValue& value : entry.values)
            engine->RegisterEnumValue(entry.name, value.name, value.value);
    }
}

void RegisterGraphicsValueTypes(asIScriptEngine* engine)
{
    constexpr asDWORD kPlainDoubles = asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS;
    engine->RegisterObjectType("XYCoordinates", sizeof(CScriptXY), kPlainDoubles);
    engine->RegisterObjectProperty("XYCoordinates", "double x", asOFFSET(CScriptXY, x));
    engine->RegisterObjectProperty("XYCoordinates", "double y", asOFFSET(CScriptXY, y));
    engine->RegisterObjectType("Rectangle", sizeof(CScriptRectangle), kPlainDoubles);
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates origin", asOFFSET(CScriptRectangle, origin));
    engine->RegisterObjectProperty("Rectangle", "XYCoordinates size", asOFFSET(CScriptRectangle, size));
}

// A reference type counted by the object behind it (the context for its parts).
template <auto AddRef, auto Release>
void RegisterCountedType(CGraphicsRegistrar& registrar, const char* type)
{
    registrar.GetEngine()->RegisterObjectType(type, 0, asOBJ_REF);
    registrar.Behaviour<AddRef>(type, asBEHAVE_ADDREF, "void f()");
    registrar.Behaviour<Release>(type, asBEHAVE_RELEASE, "void f()");
}

void RegisterPatternMethods(CGraphicsRegistrar& r, const char* type)
{
    RegisterCountedType<&AddRefGraphicsObject<CScriptPattern>, &ReleaseGraphicsObject<CScriptPattern>>(r, type);
    r.Method<&PatternSelectAsSource>(type, "void SelectAsSource()");
    r.Method<&PatternSelectAsMask>(type, "void SelectAsMask()");
    r.Method<&PatternSetExtend>(type, "void SetExtend(PatternExtend ext)");
    r.Method<&PatternSetFilter>(type, "void SetFilter(PatternFilter filter)");
}

void RegisterSurfaceParts(CGraphicsRegistrar& r)
{
    constexpr auto kAddRef = &AddRefGraphicsObject<CScriptContext>;
    constexpr auto kRelease = &ReleaseGraphicsObject<CScriptContext>;
    RegisterCountedType<kAddRef, kRelease>(r, "DrawSettings");
    r.Method<&SettingsSetLineWidth>("DrawSettings", "void set_lineWidth(double x)");
    r.Method<&SettingsSetBlendMode>("DrawSettings", "void set_blendMode(BlendMode x)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawPath");
    r.Method<&PathMoveTo>("DrawPath", "void MoveTo(double x,double y)");
    r.Method<&PathRelMoveTo>("DrawPath", "void RelMoveTo(double dx,double dy)");
    r.Method<&PathLineTo>("DrawPath", "void LineTo(double x,double y)");
    r.Method<&PathCurveTo>("DrawPath", "void CurveTo(double x1,double y1,double x2, double y2,double x3, double y3)");
    r.Method<&PathRelLineTo>("DrawPath", "void RelLineTo(double x,double y)");
    r.Method<&PathRelCurveTo>("DrawPath",
                              "void RelCurveTo(double x1,double y1,double x2, double y2,double x3, double y3)");
    r.Method<&PathArc>("DrawPath", "void Arc(double xc,double yc,double radius, double angle1,double angle2)");
    r.Method<&PathArcNegative>("DrawPath",
                               "void ArcNegative(double xc,double yc,double radius, double angle1,double angle2)");
    r.Method<&PathRectangle>("DrawPath", "void Rectangle(double x1,double y1,double w, double h)");
    r.Method<&PathText>("DrawPath", "void Text(const string&)");
    r.Method<&PathNewSubPath>("DrawPath", "void NewSubPath()");
    r.Method<&PathClose>("DrawPath", "void Close()");
    r.Method<&PathClear>("DrawPath", "void Clear()");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawTransform");
    r.Method<&TransformTranslate>("DrawTransform", "void Translate(double x,double y)");
    r.Method<&TransformScale>("DrawTransform", "void Scale(double sx,double sy)");
    r.Method<&TransformRotate>("DrawTransform", "void Rotate(double x)");

    RegisterPatternMethods(r, "DrawPattern");
    RegisterPatternMethods(r, "GradientDrawPattern");
    r.Method<&GradientAddColorStopRGB>("GradientDrawPattern",
                                       "void AddColorStopRGB(double offset,double r,double g,double b)");
    r.Method<&GradientAddColorStopRGBA>("GradientDrawPattern",
                                        "void AddColorStopRGBA(double offset,double r,double g,double b,double a)");

    RegisterCountedType<&AddRefSelector, &ReleaseSelector>(r, "DrawPatternSelect");
    r.Method<&SelectorSetRGB>("DrawPatternSelect", "void SetRGB(double r,double g,double b)");
    r.Method<&SelectorSetRGBA>("DrawPatternSelect", "void SetRGBA(double r,double g,double b,double a)");
    r.Method<&SelectorSetBitmap>("DrawPatternSelect",
                                 "void SetBitmap(const Bitmap& bmp,double x=0, double y=0,PatternExtend "
                                 "ext=Zq::Graphics::kExtendNone,PatternFilter filter=Zq::Graphics::kFilterBilinear)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawPatternFactory");
    r.Method<&PatternsNewRGB>("DrawPatternFactory", "DrawPattern@ NewRGB(double r,double g,double b)");
    r.Method<&PatternsNewRGBA>("DrawPatternFactory", "DrawPattern@ NewRGBA(double r,double g,double b,double a)");
    r.Method<&PatternsNewLinearGradient>(
        "DrawPatternFactory", "GradientDrawPattern@ NewLinearGradient(double x0,double y0,double x1,double y1)");
    r.Method<&PatternsNewRadialGradient>("DrawPatternFactory",
                                         "GradientDrawPattern@ NewRadialGradient(double cx0,double cy0,double "
                                         "radius1,double cx1,double cy1,double radius2)");

    RegisterCountedType<kAddRef, kRelease>(r, "DrawFont");
    r.Method<&FontSelectFontFace>("DrawFont",
                                  "void SelectFontFace(const string& family, FontSlant "
                                  "slant=Zq::Graphics::kFontSlantNormal, FontWeight "
                                  "weight=Zq::Graphics::kFontWeightNormal)");
    r.Method<&FontSetFontSize>("DrawFont", "void SetFontSize(double size)");
    r.Method<&FontGetTextSize>(
        "DrawFont", "XYCoordinates GetTextSize(const string& text,TextExtentMode mode=Zq::Graphics::kTextAsTypographicLine)");
    r.Method<&FontGetTextExtents>(
        "DrawFont", "Rectangle GetTextExtents(const string& text,TextExtentMode mode=Zq::Graphics::kTextAsTypographicLine)");
}

void RegisterContext(CGraphicsRegistrar& r)
{
    RegisterCountedType<&AddRefGraphicsObject<CScriptContext>, &ReleaseGraphicsObject<CScriptContext>>(r, "Context");
    r.Method<&ContextSelf>("Context", "DrawSettings& get_settings()");
    r.Method<&ContextSelf>("Context", "DrawPath& get_path()");
    r.Method<&ContextSource>("Context", "DrawPatternSelect& get_source()");
    r.Method<&ContextMask>("Context", "DrawPatternSelect& get_mask()");
    r.Method<&ContextSelf>("Context", "DrawTransform& get_transform()");
    r.Method<&ContextSelf>("Context", "DrawFont& get_font()");
    r.Method<&ContextSelf>("Context", "DrawPatternFactory& get_patterns()");
    r.Method<&ContextPaint>("Context", "void Paint()");
    r.Method<&ContextPaintWithAlpha>("Context", "void PaintWithAlpha(double alpha)");
    r.Method<&ContextPaintWithMask>("Context", "void PaintWithMask()");
    r.Method<&ContextStrokePath>("Context", "void StrokePath()");
    r.Method<&ContextFillPath>("Context", "void FillPath()");
    r.Method<&ContextClipWithPath>("Context", "void ClipWithPath()");
    r.Method<&ContextSaveState>("Context", "void SaveState()");
    r.Method<&ContextRestoreState>("Context", "void RestoreState()");
    r.Method<&ContextWriteText>("Context", "void WriteText(const string&)");
}

// Every engine host of the process asks this module for the namespace.
const bool g_graphicsBindingInstalled =
    AngelScriptEngine::SetNamespaceRegistrar("Zq::Graphics", &RegisterGraphicsBinding);

} // namespace

} // namespace Corvel::AppEngine::ScriptGraphics

namespace Corvel::AppEngine {

void RegisterGraphicsBinding(AngelScript::asIScriptEngine* engine)
{
    using namespace ScriptGraphics;
    if (!engine)
        return;
    (void)g_graphicsBindingInstalled;
    engine->SetDefaultNamespace("Zq::Graphics");
    RegisterGraphicsEnums(engine);
    RegisterGraphicsValueTypes(engine);

    CGraphicsRegistrar r(engine, UsesGenericScriptCalls());
    RegisterCountedType<&AddRefGraphicsObject<CScriptBitmap>, &ReleaseGraphicsObject<CScriptBitmap>>(r, "Bitmap");
    r.Method<&BitmapWidth>("Bitmap", "int get_width()const");
    r.Method<&BitmapHeight>("Bitmap", "int get_height()const");
    r.Function<&ScriptLoadImageFile>("Bitmap@ LoadImageFile(const string& filePath)");
    r.Function<&ScriptSaveImageFile>("bool SaveImageFile(const Bitmap& bmp,const string& filePath)");
    r.Function<&ScriptCreateBitmap>("Bitmap@  CreateBitmap(int width,int height,EPixelFormat format=Zq::Graphics::k32Bits)");
    RegisterSurfaceParts(r);
    RegisterContext(r);
    r.Method<&BitmapBuildContext>("Bitmap", "Context@ BuildContext()");
    r.Function<&ScriptGetCurrentContext>("Context@ GetCurrentContext()");
    engine->SetDefaultNamespace("");
}

} // namespace Corvel::AppEngine
