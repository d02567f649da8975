#pragma once

// Setting and printing a skin model's values from a tool's command line, shared by the model and
// render tools so that both read and write values alike.

#include "appengine/factory/ConnectCommands.h"

#include <string>

namespace CorvelTools {

// The value a parameter takes for a text, read as every tool reads one (ValueText.h): a number
// (with or without the parameter's units) within its range; of a list (a boolean or integer
// parameter) only its entries, by their numbers or their texts; of another parameter also a text
// exactly as its control shows a value. What the command line got wrong (a text that is none of
// these, a number outside the range or between a list's entries) is told in the tool's form
// (CommandLine.h) and answered kToolCommandLine; kToolDone otherwise.
int ReadModelValue(const char* tool, const std::string& id, const Corvel::DataModel::Objects::IConstParamInfo& info,
                   const std::string& text, double& value);
// Sets a parameter to the value ReadModelValue reads, or a string to any text. What the command
// line got wrong (an id that names nothing, a read-only object, a value the parameter does not
// take) is told in the tool's form and answered kToolCommandLine; absentWhy, when given, says why
// an id may name nothing. kToolDone otherwise.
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
