#pragma once

#include <string>
#include <string_view>

// The directory of the program, ending with a path separator ("./" when SDL cannot tell). Installation
// files are found beside the program, whatever the working directory.
const std::string& InstallDir();

// An absolute path is used as given (downloaded icons live elsewhere); a relative one is read beside
// the program.
bool IsAbsolutePath(const std::string& path);
std::string ResolveInstallPath(const std::string& path);

// `rest` below the directory `dir`, with one separator between them whether or not `dir` ends with one.
std::string JoinPath(std::string_view dir, std::string_view rest);
