#pragma once

// Drives the load of a skin into a skin widget: a pre-parse pass that collects the identifiers
// the skin refers to, the parse pass in which the elements handler builds the widgets, and the
// finishing step run when "SKIN" closes.

#include "appengine/ui/SkinUIElementsHandler.h"

namespace Corvel::AppEngine {

// The version of the skin markup this handler implements.
inline constexpr const char* kSkinMarkupVersion = "2.7.1";

class CSkinUIFactory {
public:
    // None is owned; all outlive the factory.
    CSkinUIFactory(Core::IMessageLog& log, CSkinParser& parser, ISkinWidget& skinWidget);
    CSkinUIFactory(const CSkinUIFactory&) = delete;
    CSkinUIFactory& operator=(const CSkinUIFactory&) = delete;

    bool PreParseFile(const char* path);
    bool PreParseString(const char* xml);
    bool ParseFile(const char* path);
    bool ParseString(const char* xml);
    // A fresh default state and empty stacks, before each load.
    void ResetState();
    CSkinUIElementsHandler& GetHandler() { return m_handler; }
    // A skin shown inside another continues what lies behind it: without a background of its own
    // it is transparent, where a skin of its own window is black.
    void SetNested(bool nested) { m_nested = nested; }

private:
    using Attributes = Containers::IConstNamedAttributes;
    bool OnSkinStart(const Attributes& attributes);
    bool OnSkinEnd();
    bool OnSkinPreParse(const Attributes& attributes);
    void PreparePreParse();
    void PrepareParse();
    bool SetUpRightClick(const Attributes& attributes);
    // "window.opacity" and "window.loaded", when the skin uses them.
    bool ExposeWindowProperties(const Attributes& attributes);
    bool SetUpBackground(const Attributes& attributes, bool& fitsContent, C2DSize& imageSize);

    Core::IMessageLog& m_log;
    CSkinParser& m_parser;
    bool m_preParsed = false;
    bool m_nested = false;
    ISkinWidget& m_skinWidget;
    bool m_rootLevels[2] = {false, false};
    CSkinUIElementsHandler m_handler;
};

} // namespace Corvel::AppEngine
