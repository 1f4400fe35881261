#pragma once

// Whether the source tree's UI directory sits beside the program's directory, so that the
// development reload can read the UI from there. Prints the directory it looks at.
bool CheckDevDirs();
