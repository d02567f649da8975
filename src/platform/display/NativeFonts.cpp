#include "platform/windowing/NativeFonts.h"

#include "platform/memory/ReservedMemory.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace Corvel::Platform {

struct CNativeFont {
    CNativeFontRecord record;
    cairo_font_face_t* face = nullptr;
    // Ascent plus descent of the face for a character height of one pixel.
    double cellPerEm = 1.0;
    bool stock = false;
};

namespace {

std::mutex& FontconfigLock()
{
    static std::mutex lock;
    return lock;
}

// Headroom fontconfig's set-up is started with: it reads its configuration and caches, and cannot
// survive running out of memory halfway.
constexpr std::size_t kFontconfigSetUpHeadroomBytes = std::size_t{16} << 20;

bool EnsureFontconfig()
{
    static std::atomic<bool> initialised{false};
    if (initialised.load(std::memory_order_acquire))
        return true;
    // Without headroom nothing is started: the next font asked for tries again.
    if (!CReservedMemory::CanReserve(kFontconfigSetUpHeadroomBytes))
        return false;
    // FcInit is idempotent and reads FONTCONFIG_FILE the first time.
    const bool done = FcInit() == FcTrue;
    initialised.store(done, std::memory_order_release);
    return done;
}

double MeasureCellPerEm(cairo_font_face_t* face)
{
    cairo_matrix_t matrix;
    cairo_matrix_init_identity(&matrix);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_scaled_font_t* scaled = cairo_scaled_font_create(face, &matrix, &matrix, options);
    cairo_font_options_destroy(options);
    double cell = 1.0;
    if (cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS) {
        cairo_font_extents_t extents;
        cairo_scaled_font_extents(scaled, &extents);
        if (extents.ascent + extents.descent > 0.0)
            cell = extents.ascent + extents.descent;
    }
    cairo_scaled_font_destroy(scaled);
    return cell;
}

} // namespace

namespace {

// What fontconfig matched for a family, weight and slant, with the face cairo made of it.
// fontconfig cannot survive a refused allocation while it matches or reads its configuration, so
// each font is matched once per process and kept: an editor opened again, or another instance,
// never matches it again, and PrepareNativeFonts matches the GUI's own fonts before memory can run
// short. Guarded by the fontconfig lock.
struct SKeptFace {
    std::string family;
    int weight = 0;
    bool italic = false;
    cairo_font_face_t* face = nullptr; // one reference
    double cellPerEm = 1.0;
};

// Skins name fonts freely: beyond this many, faces are matched each time and not kept.
constexpr std::size_t kMaxKeptFaces = 64;

class CKeptFaces {
public:
    CKeptFaces() = default;
    CKeptFaces(const CKeptFaces&) = delete;
    CKeptFaces& operator=(const CKeptFaces&) = delete;
    ~CKeptFaces()
    {
        for (SKeptFace& kept : m_faces)
            cairo_font_face_destroy(kept.face);
    }
    const SKeptFace* Find(const char* family, int weight, bool italic) const
    {
        for (const SKeptFace& kept : m_faces) {
            if (kept.weight == weight && kept.italic == italic && kept.family == family)
                return &kept;
        }
        return nullptr;
    }
    // Takes a reference of face when kept; a full list or no memory keeps nothing.
    void Keep(const char* family, int weight, bool italic, cairo_font_face_t* face, double cellPerEm) noexcept
    {
        if (m_faces.size() >= kMaxKeptFaces)
            return;
        try {
            m_faces.push_back(SKeptFace{family, weight, italic, nullptr, cellPerEm});
            m_faces.back().face = cairo_font_face_reference(face);
        } catch (...) {
        }
    }

    // The fonts the process finds changed: a family may now match another face.
    void Forget() noexcept
    {
        for (SKeptFace& kept : m_faces)
            cairo_font_face_destroy(kept.face);
        m_faces.clear();
    }

private:
    std::vector<SKeptFace> m_faces;
};

CKeptFaces& KeptFaces()
{
    static CKeptFaces faces;
    return faces;
}

// The face fontconfig matches for the family, weight (fontconfig's scale) and slant, with a
// reference for the caller; null (logged) when there is none.
cairo_font_face_t* MatchFace(const char* family, int weight, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr)
        return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) {
        std::fprintf(stderr, "Corvel: Error: no font face found for \"%s\"\n", family);
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
    FcPatternDestroy(match);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        std::fprintf(stderr, "Corvel: Error: cairo could not make a face for \"%s\"\n", family);
        return nullptr;
    }
    return face;
}

} // namespace

NativeFont CreateNativeFont(const CNativeFontRecord& record)
{
    std::lock_guard<std::mutex> guard(FontconfigLock());
    if (!EnsureFontconfig()) {
        std::fprintf(stderr, "Corvel: Error: fontconfig could not be set up (no memory to spare, or its "
                             "configuration failed); no font made\n");
        return nullptr;
    }
    const char* family = record.faceName.empty() ? "sans-serif" : record.faceName.c_str();
    const int weight = FcWeightFromOpenType(record.weight <= 0 ? 400 : (record.weight > 1000 ? 1000 : record.weight));
    auto font = std::make_unique<CNativeFont>();
    font->record = record;
    if (const SKeptFace* kept = KeptFaces().Find(family, weight, record.italic)) {
        font->face = cairo_font_face_reference(kept->face);
        font->cellPerEm = kept->cellPerEm;
        return font.release();
    }
    font->face = MatchFace(family, weight, record.italic);
    if (font->face == nullptr)
        return nullptr;
    font->cellPerEm = MeasureCellPerEm(font->face);
    KeptFaces().Keep(family, weight, record.italic, font->face, font->cellPerEm);
    return font.release();
}

void PrepareNativeFonts() noexcept
{
    // The GUI's own font and the skins' default family in its common styles. Without memory now,
    // they are matched when first asked for.
    try {
        GetDefaultGuiFont();
        for (const int weight : {400, 700}) {
            for (const bool italic : {false, true}) {
                CNativeFontRecord record;
                record.weight = weight;
                record.italic = italic;
                DeleteNativeFont(CreateNativeFont(record));
            }
        }
    } catch (...) {
    }
}

void DeleteNativeFont(NativeFont font)
{
    if (font == nullptr || font->stock)
        return;
    cairo_font_face_destroy(font->face);
    delete font;
}

bool GetNativeFontRecord(NativeFont font, CNativeFontRecord& record)
{
    if (font == nullptr)
        return false;
    record = font->record;
    return true;
}

cairo_font_face_t* GetNativeFontFace(NativeFont font)
{
    return font ? font->face : nullptr;
}

double GetNativeFontPixelSize(NativeFont font)
{
    if (font == nullptr)
        return 0.0;
    const int height = font->record.height;
    if (height <= 0)
        return -static_cast<double>(height);
    // A whole number, as a cell height minus a whole internal leading.
    const double em = static_cast<double>(height) / font->cellPerEm;
    return static_cast<double>(static_cast<long long>(em + 0.5));
}

NativeFont GetDefaultGuiFont()
{
    // Freed when the module unloads: a plug-in's module may be loaded and unloaded many times.
    struct CStockFont {
        NativeFont font = nullptr;
        std::mutex lock;
        ~CStockFont()
        {
            if (font != nullptr) {
                font->stock = false;
                DeleteNativeFont(font);
            }
        }
    };
    static CStockFont stock;
    std::lock_guard<std::mutex> guard(stock.lock);
    // Made again when the first try found no memory.
    if (stock.font == nullptr) {
        CNativeFontRecord record;
        record.faceName = "sans-serif";
        record.height = -13;
        stock.font = CreateNativeFont(record);
        if (stock.font != nullptr)
            stock.font->stock = true;
    }
    return stock.font;
}

namespace {

// Fontconfig cannot take one file out of the application set, so the set is rebuilt from these
// lists when a private font leaves it. Guarded by the fontconfig lock.
std::vector<std::string>& ApplicationFontFiles()
{
    static std::vector<std::string> files;
    return files;
}

std::map<std::string, int>& PrivateFontCounts()
{
    static std::map<std::string, int> counts;
    return counts;
}

bool AddFontFileLocked(const char* path)
{
    KeptFaces().Forget();
    return EnsureFontconfig() && FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path)) == FcTrue;
}

// Fontconfig accepts any file without complaint; a font file gives at least one face.
bool HoldsFont(const char* path)
{
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path), 0, nullptr, &count);
    if (pattern == nullptr)
        return false;
    FcPatternDestroy(pattern);
    return true;
}

} // namespace

bool AddApplicationFont(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::lock_guard<std::mutex> guard(FontconfigLock());
    if (!AddFontFileLocked(path)) {
        std::fprintf(stderr, "Corvel: Error: the font file \"%s\" could not be added\n", path);
        return false;
    }
    ApplicationFontFiles().emplace_back(path);
    return true;
}

bool AddPrivateFont(const char* path)
{
    if (path == nullptr || *path == '\0')
        return false;
    std::lock_guard<std::mutex> guard(FontconfigLock());
    auto found = PrivateFontCounts().find(path);
    if (found != PrivateFontCounts().end()) {
        ++found->second;
        return true;
    }
    if (access(path, R_OK) != 0) {
        std::fprintf(stderr, "Corvel: Error: the font file \"%s\" cannot be read\n", path);
        return false;
    }
    if (!EnsureFontconfig() || !HoldsFont(path)) {
        std::fprintf(stderr, "Corvel: Error: the file \"%s\" holds no font\n", path);
        return false;
    }
    if (!AddFontFileLocked(path)) {
        std::fprintf(stderr, "Corvel: Error: the font file \"%s\" could not be added\n", path);
        return false;
    }
    PrivateFontCounts().emplace(path, 1);
    return true;
}

void RemovePrivateFont(const char* path)
{
    if (path == nullptr)
        return;
    std::lock_guard<std::mutex> guard(FontconfigLock());
    auto found = PrivateFontCounts().find(path);
    if (found == PrivateFontCounts().end() || --found->second > 0)
        return;
    PrivateFontCounts().erase(found);
    KeptFaces().Forget();
    FcConfigAppFontClear(nullptr);
    for (const std::string& file : ApplicationFontFiles())
        AddFontFileLocked(file.c_str());
    for (const auto& entry : PrivateFontCounts())
        AddFontFileLocked(entry.first.c_str());
}

int GetPrivateFontCount(const char* path)
{
    if (path == nullptr)
        return 0;
    std::lock_guard<std::mutex> guard(FontconfigLock());
    auto found = PrivateFontCounts().find(path);
    return found == PrivateFontCounts().end() ? 0 : found->second;
}

namespace {

// Scalable FreeType faces carry the lines in font units; false for any other face.
bool ReadFaceDecorationMetrics(cairo_scaled_font_t* font, CFontDecorationMetrics& metrics)
{
    if (cairo_scaled_font_get_type(font) != CAIRO_FONT_TYPE_FT)
        return false;
    FT_Face face = cairo_ft_scaled_font_lock_face(font);
    if (face == nullptr)
        return false;
    bool found = false;
    if (FT_IS_SCALABLE(face) && face->units_per_EM > 0 && face->underline_thickness > 0) {
        cairo_matrix_t matrix;
        cairo_scaled_font_get_font_matrix(font, &matrix);
        const double scale = matrix.yy / face->units_per_EM;
        metrics.underlineOffset = -face->underline_position * scale;
        metrics.underlineThickness = face->underline_thickness * scale;
        // The OS/2 table gives the top of the strike-out stroke; without it, a quarter em up.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (os2 != nullptr && os2->version != 0xFFFFu && os2->yStrikeoutSize > 0) {
            metrics.strikeOutThickness = os2->yStrikeoutSize * scale;
            metrics.strikeOutOffset = -os2->yStrikeoutPosition * scale + metrics.strikeOutThickness / 2.0;
        } else {
            metrics.strikeOutThickness = metrics.underlineThickness;
            metrics.strikeOutOffset = -0.25 * matrix.yy;
        }
        found = true;
    }
    cairo_ft_scaled_font_unlock_face(font);
    return found;
}

} // namespace

bool GetFontDecorationMetrics(cairo_scaled_font_t* font, CFontDecorationMetrics& metrics)
{
    if (font == nullptr || cairo_scaled_font_status(font) != CAIRO_STATUS_SUCCESS)
        return false;
    if (ReadFaceDecorationMetrics(font, metrics))
        return true;
    cairo_font_extents_t extents;
    cairo_scaled_font_extents(font, &extents);
    metrics.underlineThickness = extents.ascent / 14.0;
    metrics.underlineOffset = extents.ascent * 0.15;
    metrics.strikeOutThickness = metrics.underlineThickness;
    metrics.strikeOutOffset = -extents.ascent * 0.3;
    return true;
}

} // namespace Corvel::Platform
