/*
 * Loads the Steam client library with dlopen from a configured absolute directory and resolves the
 * ten flat entry points into an Api record, all under one process-wide mutex.
 * set_library_directory has to run before load_api can succeed. Successful loads are cached by
 * full path and kept for the life of the process, so a returned pointer stays valid; a failed open
 * or a missing symbol leaves nothing cached, and the next call tries again.
 */
#include "core/online/steam_api_layer.h"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace quarvane::online::steam {

namespace {

struct LoaderState {
    std::mutex mutex;
    std::string directory;
    // Every library loaded so far, by path; never unloaded, since an attempt may still run its calls.
    std::map<std::string, std::unique_ptr<Api>> loaded;
};

LoaderState& loader() {
    static LoaderState state;
    return state;
}

template <class Fn>
bool resolve(void* handle, const char* name, Fn& out, std::string& error) {
    // Clears any stale error first, so the text read after a null dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(handle, name);
    if (symbol == nullptr) {
        const char* why = dlerror();
        // For example "libsteam_api.so lacks SteamAPI_Shutdown: <reason>"; the colon appears only
        // when dlerror gave a reason.
        error = fmt::format("{} lacks {}{}{}", kLibraryFileName, name, why != nullptr ? ": " : "",
                            why != nullptr ? why : "");
        return false;
    }
    out = reinterpret_cast<Fn>(symbol);
    return true;
}

} // namespace

void set_library_directory(std::string directory) {
    std::lock_guard lock(loader().mutex);
    loader().directory = std::move(directory);
}

std::expected<const Api*, std::string> load_api() {
    LoaderState& state = loader();
    std::lock_guard lock(state.mutex);
    // An empty directory counts as unknown, and a relative one such as "bin" is refused before any
    // dlopen, while "/opt/game" would be used.
    if (state.directory.empty() || !std::filesystem::path(state.directory).is_absolute()) {
        return std::unexpected(fmt::format("{} not loaded: the program's directory is not known as an "
                                           "absolute path",
                                           kLibraryFileName));
    }
    const std::string path = (std::filesystem::path(state.directory) / kLibraryFileName).string();
    // A cache hit returns the same Api without reopening; the key is the full path, so a changed
    // directory loads a second copy beside the first.
    if (const auto found = state.loaded.find(path); found != state.loaded.end()) return found->second.get();

    dlerror();
    // RTLD_NOW makes unresolved dependencies fail here rather than at a first call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return std::unexpected(fmt::format("{} not loaded from {}: {}", kLibraryFileName, path,
                                           why != nullptr ? why : "unknown error"));
    }
    auto api = std::make_unique<Api>();
    std::string error;
    // The && chain stops at the first missing symbol, so its message is the one returned.
    const bool ok =
        resolve(handle, "SteamAPI_InitFlat", api->init_flat, error) &&
        resolve(handle, "SteamAPI_ManualDispatch_Init", api->manual_dispatch_init, error) &&
        resolve(handle, "SteamAPI_SteamUser_v023", api->steam_user, error) &&
        resolve(handle, "SteamAPI_ISteamUser_GetAuthTicketForWebApi", api->get_auth_ticket_for_web_api,
                error) &&
        resolve(handle, "SteamAPI_GetHSteamPipe", api->get_pipe, error) &&
        resolve(handle, "SteamAPI_ManualDispatch_RunFrame", api->run_frame, error) &&
        resolve(handle, "SteamAPI_ManualDispatch_GetNextCallback", api->get_next_callback, error) &&
        resolve(handle, "SteamAPI_ManualDispatch_GetAPICallResult", api->get_api_call_result, error) &&
        resolve(handle, "SteamAPI_ManualDispatch_FreeLastCallback", api->free_last_callback, error) &&
        resolve(handle, "SteamAPI_Shutdown", api->shutdown, error);
    if (!ok) {
        dlclose(handle);
        return std::unexpected(std::move(error));
    }
    const Api* result = api.get();
    // The Api lives on the heap, so moving the unique_ptr into the map leaves `result` pointing at
    // the same object.
    state.loaded.emplace(path, std::move(api));
    return result;
}

} // namespace quarvane::online::steam
