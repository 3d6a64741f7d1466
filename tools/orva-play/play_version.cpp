/*
 * On Windows the lines for the modules follow the project's own version line on the same stream.
 */
#include "play_version.h"

#include "orva_version.h"
#ifdef _WIN32
#include "win_version_info.h"
#endif

void WriteVersion(FILE* out)
{
    std::fprintf(out, "orva-play %s (%s)\n", ORVA_VERSION, ORVA_PRODUCT_NAME);
#ifdef _WIN32
    WriteModuleVersions(out);
#endif
}
