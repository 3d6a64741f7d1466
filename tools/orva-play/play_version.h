// orva-play --version: the project's version and, on Windows, the VERSIONINFO
// of orva-play.exe and of the ORVASplitter.ax beside it as Windows reads them.
#pragma once

#include <cstdio>

void WriteVersion(FILE* out);
