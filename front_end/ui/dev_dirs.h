#pragma once

// Whether the UI is read from the source tree's game folder instead of the installation, so a developer
// can edit definitions and reload them. Set by the development reload key; read when a UI2 is built.
bool UseDevDirs();
void SetUseDevDirs(bool on);
