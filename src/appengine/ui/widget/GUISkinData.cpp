/*
 * Keeps everything a built skin owns and takes it down in stages: closing destroys native windows
 * and runs the close commands, disconnecting cuts the controls from the model, and clearing does
 * both before it frees the objects. Whether the skin is open depends on its own flag and on its
 * parent, and listeners are told through one event. Pictures are cached by path and scale, scaled
 * ones are made from the cached original, and all draw on one pixel budget that clearing resets.
 */
#include "appengine/ui/widget/GUISkinData.h"

#include "graphics/DrawingUtilities.h"
#include "graphics/ImageLoading.h"
#include "gui/layout/LayoutCell.h"
#include "gui/windows/SystemObjectRoot.h"
#include "platform/files/Files.h"
#include "platform/windowing/NativeFonts.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace Corvel::AppEngine {

CGUISkinData::CGUISkinData(Core::IMessageLog& log, ISkinUI* parent) : CGUISkinData(log, nullptr, nullptr, nullptr, parent) {}

CGUISkinData::CGUISkinData(Core::IMessageLog& log, System::ITimerProvider* timers, System::IThreadInvoker* invoker,
                           DataModel::Objects::ICustomPropertyInitFactory* initFactory, ISkinUI* parent)
    : m_log(log), m_model(timers, invoker, initFactory, &log), m_parent(parent)
{
    // A nested skin follows its parent in two ways: through the open event, and through a close
    // command that runs its own closing actions while the parent runs its.
    if (m_parent) {
        m_parent->GetOpenChangedEventProvider().AddListener(&m_parentOpenChanged);
        m_parent->AddCloseCommand(&m_closing);
    }
}

CGUISkinData::~CGUISkinData()
{
    // Both registrations point at members of this object, so they are withdrawn before teardown
    // starts; the parent must still be alive here.
    if (m_parent) {
        m_parent->GetOpenChangedEventProvider().RemoveListener(&m_parentOpenChanged);
        m_parent->RemoveCloseCommand(&m_closing);
    }
    Clear();
}

bool CGUISkinData::IsOpen() const { return m_open && (!m_parent || m_parent->IsOpen()); }

void CGUISkinData::SetOpen(bool open)
{
    if (open == m_open)
        return;
    // The combined state is compared before and after, so opening a nested skin under a closed
    // parent sets the flag but notifies nobody.
    const bool wasOpen = IsOpen();
    m_open = open;
    if (IsOpen() != wasOpen)
        m_openChanged.Notify();
}

void CGUISkinData::OnParentOpenChanged()
{
    if (m_open)
        m_openChanged.Notify();
}

void CGUISkinData::AddCloseCommand(Core::ICommand* command)
{
    if (command)
        m_closeCommands.push_back(command);
}

void CGUISkinData::RemoveCloseCommand(Core::ICommand* command) { std::erase(m_closeCommands, command); }

void CGUISkinData::RunClosingActions()
{
    // Newest first. The objects stay in the list, so closing a skin and clearing it later calls
    // Destroy on them twice.
    for (auto object = m_systemObjects.rbegin(); object != m_systemObjects.rend(); ++object)
        (*object)->Destroy();
    // Indexed, with the size read on each pass, because a command may add another one while it
    // runs and that would invalidate iterators.
    for (std::size_t i = 0; i < m_closeCommands.size(); ++i)
        m_closeCommands[i]->Execute();
}

void CGUISkinData::Disconnect()
{
    m_openList.Clear();
    // Controls let go of the model (and of the skin's capture) first, then the model of its
    // objects; a gesture left open is forgotten.
    for (auto& command : m_disconnects)
        command->Execute();
    m_disconnects.clear();
    m_captures.ResetCount();
    m_model.DisconnectAll();
    SetOpen(false);
}

void CGUISkinData::Clear()
{
    RunClosingActions();
    Disconnect();
    // The model goes while the widgets it watches live, then the cells that follow the widgets,
    // then the windows, before the light widgets their content shows.
    m_model.Clear();
    m_rootCells.clear();
    // Popped from the back so that the newest window is destroyed first; clear() promises no
    // order.
    while (!m_systemObjects.empty())
        m_systemObjects.pop_back();
    m_lightWidgets.clear();
    m_images.clear();
    m_imagePixels = 0;
    m_fileChecks.clear();
    for (const std::string& font : m_privateFonts)
        Platform::RemovePrivateFont(font.c_str());
    m_privateFonts.clear();
    m_openList.SetEnabled(true);
}

double CGUISkinData::FittingScale(const Graphics::IBitmap& image, double scale, const char* path)
{
    // A host's scale times the zoom can ask for a picture larger than any bitmap (or smaller than a
    // pixel): the picture is made as large (or small) as allowed, so that the skin still shows.
    const Core::C2DSize size = image.GetSize();
    const int longest = std::max(size.width, size.height);
    const int shortest = std::min(size.width, size.height);
    // An empty picture has no fitting scale, and its zero side would be a divisor below.
    if (shortest < 1)
        return scale;
    const double largest = static_cast<double>(Graphics::kMaxBitmapDimension) / longest;
    const double smallest = 1.0 / shortest;
    // The inner min keeps the bounds in order, as std::clamp requires, when a picture is so
    // elongated that no scale meets both limits; the upper one then wins. For a 400 by 2 picture
    // the lower bound is 1/2, so a request for 0.1 becomes 0.5.
    const double fitting = std::clamp(scale, std::min(smallest, largest), largest);
    if (fitting != scale) {
        char text[64];
        std::snprintf(text, sizeof text, "%g instead of %g", fitting, scale);
        const char* reason = fitting < scale ? "exceed the largest bitmap" : "be smaller than a pixel";
        m_log.LogMessage(Core::IMessageLog::kWarning,
                         (std::string("The picture \"") + path + "\" is scaled by " + text + ": at that scale it would " +
                          reason + ".")
                             .c_str(),
                         0);
    }
    return fitting;
}

const Graphics::ISharedBitmap* CGUISkinData::LoadImage(const char* path, double scale)
{
    // Written as a negated range so that NaN, which fails both comparisons, is refused too.
    if (!path || !(scale > 0 && scale < 64))
        return nullptr;
    // The entry is made before loading, so a picture that fails stays cached as null and is not
    // tried again until Clear.
    auto [found, added] = m_images.try_emplace(std::make_pair(std::string(path), scale));
    if (!added)
        return found->second.get();
    std::unique_ptr<Graphics::ISharedBitmap> image;
    if (scale == 1.0) {
        bool hasAlpha = false;
        std::string refusal;
        if (Graphics::NativeBitmap handle = Graphics::LoadImageFile(path, &hasAlpha, &refusal))
            image = std::make_unique<Graphics::CSharedBitmap>(handle);
        else if (!refusal.empty())
            m_imageRefusals.insert_or_assign(path, std::move(refusal));
    } else if (const Graphics::ISharedBitmap* original = LoadImage(path, 1.0)) {
        // The original stays cached and counted beside its copy: a 100 by 100 picture shown at
        // scale 2 takes 10000 pixels of the budget plus those of the copy.
        image.reset(Graphics::Rescale(*original, FittingScale(*original, scale, path)));
    }
    found = m_images.find(std::make_pair(std::string(path), scale)); // the map may have grown
    if (image && !TakeFromImageBudget(*image, path))
        image.reset();
    found->second = std::move(image);
    return found->second.get();
}

std::string CGUISkinData::GetImageRefusal(const char* path) const
{
    const auto found = path ? m_imageRefusals.find(std::string_view(path)) : m_imageRefusals.end();
    return found != m_imageRefusals.end() ? found->second : std::string();
}

bool CGUISkinData::IsRegularFile(const char* path)
{
    if (!path || !*path)
        return false;
    const std::string_view key(path);
    // The first answer holds until Clear; a file that appears or vanishes in between is not
    // noticed.
    auto found = m_fileChecks.find(key);
    if (found == m_fileChecks.end())
        found = m_fileChecks.emplace(std::string(key), Platform::IsRegularFile(path)).first;
    return found->second;
}

bool CGUISkinData::TakeFromImageBudget(const Graphics::ISharedBitmap& image, const char* path)
{
    const Core::C2DSize size = image.GetSize();
    // Widened before multiplying: 50000 by 50000 is 2.5 billion, more than a 32-bit int holds.
    const std::int64_t pixels = static_cast<std::int64_t>(size.width) * size.height;
    if (pixels <= Graphics::kMaxSkinImagePixels - m_imagePixels) {
        m_imagePixels += pixels;
        return true;
    }
    const std::string message = "The image \"" + std::string(path) + "\" was not loaded: the skin's images would exceed " +
                                std::to_string(Graphics::kMaxSkinImagePixels) + " pixels.";
    m_log.LogMessage(Core::IMessageLog::kError, message.c_str(), 0);
    return false;
}

bool CGUISkinData::AddPrivateFont(const char* path)
{
    if (!path || !*path)
        return false;
    // One registration per path, which the single removal in Clear balances.
    if (m_privateFonts.count(path))
        return true;
    if (!Platform::AddPrivateFont(path))
        return false;
    m_privateFonts.insert(path);
    return true;
}

void CGUISkinData::OnSkinBuilt(ISkinWidgetOpenList* openList)
{
    // A nested build's own list runs now; the skin's list runs when the skin opens.
    if (openList && openList != &m_openList)
        openList->Execute();
}

} // namespace Corvel::AppEngine
