#pragma once

// Setting and printing a skin model's values from a tool's command line, shared by the model and
// render tools so that both read and write values alike.

#include "appengine/factory/ConnectCommands.h"

#include <string>

namespace CorvelTools {

// A number as --set takes it: the whole text, "C" locale; false for another text.
bool ParseModelNumber(const std::string& text, double& number);
// A parameter takes a whole number text ("C" locale) within its range, a string any text; a list
// (a boolean or integer parameter) only its entries, by their numbers or exactly the texts they
// read. What the command line got wrong (an id that names nothing, a read-only object, a text
// that is no number, a number outside the range or between a list's entries) is told in the tool's form (CommandLine.h) and answered
// kToolCommandLine; absentWhy, when given, says why an id may name nothing. kToolDone otherwise.
int SetModelValue(const char* tool, Corvel::AppEngine::IAppObjectsDictionary& objects, const std::string& id,
                  const std::string& value, const char* absentWhy = nullptr);
// Prints "id=value" of a parameter (shortest exact number) or a string; kToolCommandLine, told in
// the form, when id names neither.
int PrintModelValue(const char* tool, Corvel::AppEngine::IAppObjectsDictionary& objects, const std::string& id,
                    const char* absentWhy = nullptr);
// The problem text of a number outside [low, high] given for id.
std::string OutOfRangeText(const std::string& id, double low, double high, double value);
// The shortest text that reads back as value, in the "C" locale.
std::string NumberText(double value);

} // namespace CorvelTools
