// The flat interface of the automatic Steam login.
#include "quarvane/flat/multiplayer_menus.h"

#include <string>

#include "core/online/authorizer.h"
#include "core/online/steam_api_layer.h"

extern "C" {

// The C entry points only forward to the core authorizer and translate their arguments.
void start_authorizer(bool use_dev_infra) {
    quarvane::online::start_authorizer(use_dev_infra);
}

void stop_authorizer(void) {
    quarvane::online::stop_authorizer();
}

// A null directory is passed on as an empty path string.
void set_steam_library_directory(const char* directory) {
    quarvane::online::steam::set_library_directory(directory != nullptr ? std::string(directory)
                                                                        : std::string());
}

} // extern "C"
