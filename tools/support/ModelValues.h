#pragma once

// Setting and printing a skin model's values from a tool's command line, shared by the model and
// render tools so that both read and write values alike.

#include "appengine/factory/ConnectCommands.h"

#include <string>

namespace CorvelTools {

// A number as --set takes it: the whole text, "C" locale; false, told on stderr, for another text.
bool ParseModelNumber(const char* tool, const std::string& text, double& number);
// A parameter takes a whole number text ("C" locale), a string any text. Errors name the tool;
// absentWhy, when given, says why an id may name nothing.
bool SetModelValue(const char* tool, Corvel::AppEngine::IAppObjectsDictionary& objects, const std::string& id,
                   const std::string& value, const char* absentWhy = nullptr);
// Prints "id=value" of a parameter (shortest exact number) or a string.
bool PrintModelValue(const char* tool, Corvel::AppEngine::IAppObjectsDictionary& objects, const std::string& id,
                     const char* absentWhy = nullptr);
// The shortest text that reads back as value, in the "C" locale.
std::string NumberText(double value);

} // namespace CorvelTools
