/*
 * Asks the core whether the development UI tree lies beside the program's base directory.
 */
#include "shell/check_dev_dirs.h"

#include "quarvane/flat/control.h"
#include "shell/sdl_dirs.h"

bool CheckDevDirs() {
    return dev_ui_tree_present(BasePath().c_str(), false);
}
