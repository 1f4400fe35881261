#pragma once

#include <string>

// A fatal text: printed on standard output, then shown in a message box. The box is skipped where nobody
// could close it (the dummy and offscreen video drivers, the smoke test), so a headless run never blocks.
void ShowExceptionBox(const std::string& text);

// Whether a message box could be answered: false under the headless video drivers and the smoke test.
bool CanShowMessageBox();
