#pragma once

// Steering and record of the Steam library double (libsteam_api.so in QUARVANE_STEAM_DOUBLE_DIR). The
// library exports one function beyond the library's own calls, quarvane_steam_double_control(), which
// hands out the object below; tests reach it by opening the same path the loading layer opens, so
// both see one instance.

#include <dlfcn.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/online/steam_api_layer.h"

namespace quarvane::online::testing {

struct SteamDoubleScript {
    // SteamAPI_InitFlat's answer.
    int init_result = steam::kInitOk;
    std::string init_message;
    // SteamAPI_SteamUser_v023 answers null when false.
    bool user_present = true;
    // The ticket's answer waits at this pump of the attempt (1: the first); none when `answer` is
    // false, until the script changes.
    bool answer = true;
    int answer_after_pumps = 1;
    std::int32_t result = steam::kResultOk;
    // The ticket proper; the rest of the 2560-byte buffer is `fill`.
    std::vector<std::uint8_t> ticket = {'t', 'i', 'c', 'k', 'e', 't'};
    std::uint8_t fill = 0xA5;
    // The answer's parameter size when it should differ from the record's.
    std::optional<std::int32_t> answer_param_size;
    // A call-completed notice waits before the answer.
    bool call_result_first = false;
};

struct SteamDoubleRecord {
    std::vector<std::string> calls; // the library's calls by name, in order
    std::vector<std::string> identities;
    std::vector<std::optional<std::string>> app_ids;  // SteamAppId at each initialisation
    std::vector<std::optional<std::string>> game_ids; // SteamGameId at each initialisation
    int shutdowns = 0;
};

class SteamDoubleControl {
public:
    void set_script(SteamDoubleScript script) {
        std::lock_guard lock(mutex);
        script_ = std::move(script);
    }
    SteamDoubleRecord record() const {
        std::lock_guard lock(mutex);
        return record_;
    }
    // A new script and an empty record.
    void reset(SteamDoubleScript script = {}) {
        std::lock_guard lock(mutex);
        script_ = std::move(script);
        record_ = {};
    }
    // The 2560 bytes the current script delivers.
    std::string ticket_buffer() const {
        std::lock_guard lock(mutex);
        std::string buffer(steam::kWebApiTicketBytes, static_cast<char>(script_.fill));
        for (std::size_t i = 0; i < script_.ticket.size() && i < buffer.size(); ++i)
            buffer[i] = static_cast<char>(script_.ticket[i]);
        return buffer;
    }

    // For the library's side.
    mutable std::mutex mutex;
    SteamDoubleScript script_;
    SteamDoubleRecord record_;
};

#ifdef QUARVANE_STEAM_DOUBLE_DIR
// The double's control, reached through the double's path.
inline SteamDoubleControl& steam_double() {
    static SteamDoubleControl* control = [] {
        const std::string path = std::string(QUARVANE_STEAM_DOUBLE_DIR) + "/libsteam_api.so";
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) throw std::runtime_error("the Steam double is not built");
        auto* get =
            reinterpret_cast<SteamDoubleControl* (*)()>(dlsym(handle, "quarvane_steam_double_control"));
        if (get == nullptr) throw std::runtime_error("the Steam double has no control");
        return get();
    }();
    return *control;
}
#endif

} // namespace quarvane::online::testing
