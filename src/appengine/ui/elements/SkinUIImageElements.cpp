// IMAGE and the image group box.

#include "appengine/parser/AttributeReaders.h"
#include "appengine/ui/SkinUIElementsHandler.h"
#include "appengine/ui/attributes/SkinUIImageSupport.h"
#include "gui/widgets/LightWidgets.h"
#include "skincontrols/ImageGroupBox.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

// Named rather than anonymous: the module is compiled in unity batches with its neighbours.
namespace ImageElements {

// The nine pictures of a group box in the order of its image indexes.
const char* const kGroupBoxSuffixes[] = {"_top_left", "_top",         "_top_right", "_left",        "_center",
                                         "_right",    "_bottom_left", "_bottom",    "_bottom_right"};
static_assert(std::size(kGroupBoxSuffixes) == DataModel::GUIWidgets::CImageGroupBoxGraphics::kImageCount);

} // namespace ImageElements

using namespace ImageElements;

bool CSkinUIElementsHandler::StartImage(const Attributes& attributes)
{
    PushElementState(attributes, false);
    auto* widget = new GUI::LightWidgets::CBitmapLightWidget();
    Graphics::CImageGraphics& graphics = *widget->GetGraphics();
    // A missing picture leaves the widget empty and the skin working; its author is told.
    std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {"image"}));
    if (const Graphics::ISharedBitmap* image = LoadSkinPicture(m_buildContext, path.get(), GetPixelScale(), m_log)) {
        if (HasTransparentPixels(*image))
            graphics.SetAlphaImage(*image, nullptr, 255);
        else
            graphics.SetImage(*image, nullptr);
    } else if (const char* name = attributes.GetAttribute("image")) {
        m_parser.LogAtElement(Core::IMessageLog::kWarning, MissingPictureMessage("IMAGE", "image", name, path.get(),
                                                                                   m_buildContext.GetImageRefusal(path.get())));
    }
    const bool repeat = IsAttributeTrue(attributes, "repeat");
    if (repeat)
        graphics.SetDrawMode(Graphics::CImageGraphics::kDrawRepeat);
    if (IsAttributeTrue(attributes, "stretch"))
        graphics.SetDrawMode(Graphics::CImageGraphics::kDrawStretch);
    graphics.FitToImage();

    const int width = ReadSkinLength(attributes, "width");
    const int height = ReadSkinLength(attributes, "height");
    // The picture was loaded at the pixel scale: its natural size in units is the file's.
    const Core::C2DSize natural = SizeInSkinUnits(graphics.GetSize(), GetPixelScale());
    const Core::C2DSize cell(width != -1 ? width : natural.width, height != -1 ? height : natural.height);
    // A tiled picture follows the layout on the axes it was not given.
    return AddLightWidget(widget, attributes, false, cell, width == -1 && repeat, height == -1 && repeat, true, true);
}

bool CSkinUIElementsHandler::StartImageGroupBox(const Attributes& attributes)
{
    using DataModel::GUIWidgets::CGUIImageGroupBox;
    using DataModel::GUIWidgets::CImageGroupBoxGraphics;
    PushElementState(attributes, false);
    auto* box = new CGUIImageGroupBox();
    auto& graphics = box->GetGroupBoxGraphics();
    const double scale = GetPixelScale();
    for (int index = 0; index < CImageGroupBoxGraphics::kImageCount; ++index) {
        std::unique_ptr<char[]> path(m_parser.FindPathAttributeByParts(attributes, {"image", kGroupBoxSuffixes[index]}));
        if (const Graphics::ISharedBitmap* image = path ? LoadSkinPicture(m_buildContext, path.get(), scale, m_log) : nullptr)
            StoreSlotImage(graphics, index, *image);
    }
    if (IsAttributeTrue(attributes, "stretch"))
        graphics.SetFillMode(Graphics::CImageGraphics::kDrawStretch);

    const int width = ReadSkinLength(attributes, "width");
    const int height = ReadSkinLength(attributes, "height");
    const bool placed = AddLightWidget(box, attributes, false, Core::C2DSize(std::max(width, 0), std::max(height, 0)),
                                       width == -1, height == -1, true, true);
    if (width != -1 && height != -1)
        graphics.SetSize(Core::C2DSize(UnitsToPixels(width, scale), UnitsToPixels(height, scale)));
    return placed;
}

void CSkinUIElementsHandler::RegisterImageElements()
{
    using H = CSkinUIElementsHandler;
    m_parser.RegisterElementStartHandler("IMAGE", this, &H::StartImage);
    m_parser.RegisterElementEndHandler("IMAGE", this, &H::EndWidget);
    m_parser.RegisterElementStartHandler("IMAGE_GROUP_BOX", this, &H::StartImageGroupBox);
    m_parser.RegisterElementEndHandler("IMAGE_GROUP_BOX", this, &H::EndWidget);
}

} // namespace Corvel::AppEngine
