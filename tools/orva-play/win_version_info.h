// The VERSIONINFO of orva-play.exe and of the ORVASplitter.ax beside it, read
// back through the system's version API as file properties show it.
#pragma once

#include <cstdio>

void WriteModuleVersions(FILE* out);
