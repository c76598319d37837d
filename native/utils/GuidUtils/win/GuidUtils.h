#pragma once
// GUIDs of the addons: new random ones, the process's application-context GUID,
// and the lower-case text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" with its
// parsing.
//
// Threads: every function may be called on any thread; the application-context
// GUID is made once for the whole process, whichever thread asks first.
#include <guiddef.h>

#include <string>

namespace Nivra::Utils {

// A new random GUID; the null GUID when the system cannot make one.
GUID GenerateGUID();

// The process's event context for the changes the addon makes itself: a
// generated GUID, or a fixed one when generation gives the null GUID. The same
// value for the life of the process.
GUID GetAppContextGUID();

// 36 characters, lower-case hexadecimal, without braces.
std::string GUIDToString(const GUID& guid);

// Parses exactly the text form of GUIDToString (either case); false, leaving
// the GUID untouched, for anything else.
bool StringToGUID(const std::string& text, GUID& guid);

}  // namespace Nivra::Utils
