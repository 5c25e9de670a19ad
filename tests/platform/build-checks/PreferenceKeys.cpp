// Compiled, never run, by two CTest entries: as it is it builds; with
// UNKNOWN_KEY it names a key the preferences table lacks and must not build.
#include "platform/AppSettings.h"

bool readsAKnownKey()
{
    return AppSettings::value(Preferences::apiLogsEnabled);
}

#ifdef UNKNOWN_KEY
bool readsAnUnknownKey()
{
    return AppSettings::value(Preference<bool>("zorlaAPI.logsEnabeld", false));
}
#endif
