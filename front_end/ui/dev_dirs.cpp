/*
 * Holds the development-directory switch in one file-local flag, false at start.
 */
#include "ui/dev_dirs.h"

namespace {
bool use_dev_dirs = false;
}

bool UseDevDirs() {
    return use_dev_dirs;
}

void SetUseDevDirs(bool on) {
    use_dev_dirs = on;
}
