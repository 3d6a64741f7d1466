// orva-play.exe's arguments as UTF-8, from the wide command line.
#pragma once

#include <string>
#include <vector>

#include "platform/dshow.h"

std::vector<std::string> Utf8Arguments(int argc, WCHAR** wargv);
