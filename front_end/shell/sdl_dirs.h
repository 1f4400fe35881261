#pragma once

#include <string>

// The per-user directory that SDL gives for this game ("tormuvale", "quarvane"), ending with a path
// separator; SDL creates it when it is missing. Asked afresh at every call. A failure is fatal: the
// text "SDL_GetPrefPath failed: " and SDL's reason is thrown.
std::string PrefDirPath();

// The program's own directory, ending with a path separator. A failure is fatal: the text
// "SDL_GetBasePath failed: " and SDL's reason is thrown.
std::string BasePath();

// Takes a path SDL allocated and frees it; a null one throws the fatal text naming `call`.
std::string TakeSdlPath(char* path, const char* call);
