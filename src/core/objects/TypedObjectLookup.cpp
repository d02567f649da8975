/*
 * Builds each message in a local string and sends it to log as an error; log must not be null,
 * which GetTypedObject checks before calling.
 */
#include "core/objects/TypedObjectLookup.h"

namespace Corvel::AppEngine::Detail {

void LogUnknownIdentifier(Core::IMessageLog* log, const char* id)
{
    // A null id leaves the message starting at its colon.
    Core::CCharString text(id ? id : "");
    text.Append(": Unknown identifier (object does not exist).");
    log->LogMessage(Core::IMessageLog::kError, text.GetString(), 0);
}

void LogWrongObjectType(Core::IMessageLog* log, const char* id, const char* typeWord)
{
    Core::CCharString text(id ? id : "");
    text.Append(": Unknown ");
    text.Append(typeWord ? typeWord : "");
    text.Append(" identifier (wrong object type).");
    log->LogMessage(Core::IMessageLog::kError, text.GetString(), 0);
}

} // namespace Corvel::AppEngine::Detail
