#pragma once

#include <string>

// The directory of the program, ending with a path separator ("./" when SDL cannot tell). Installation
// files are found beside the program, whatever the working directory.
const std::string& InstallDir();

// An absolute path is used as given (downloaded icons live elsewhere); a relative one is read beside
// the program.
bool IsAbsolutePath(const std::string& path);
std::string ResolveInstallPath(const std::string& path);
