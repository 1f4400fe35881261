#pragma once

// Our own declarations of the Steam client library's flat calls that the Steam login makes, and of the
// records it reads from the library's manual callback dispatch. The library itself is never linked:
// load_steam_api() opens "libsteam_api.so" beside the program and resolves these names in it, once
// per process. The test double (tests/doubles/steam_api/) is built against the same declarations.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quarvane::online::steam {

using Pipe = std::int32_t;
using UserHandle = std::int32_t;
using ApiCall = std::uint64_t;
using AuthTicketHandle = std::uint32_t;

// The initialisation's answer: 0 is success; any other value is a failure kind, explained by the text
// the library writes into the caller's buffer of kInitMessageBytes.
inline constexpr int kInitOk = 0;
inline constexpr int kInitFailedGeneric = 1;
inline constexpr int kInitNoSteamClient = 2;
inline constexpr int kInitVersionMismatch = 3;
inline constexpr std::size_t kInitMessageBytes = 1024;

// The result code of a successful answer.
inline constexpr std::int32_t kResultOk = 1;
// A ticket request the library refused at once.
inline constexpr AuthTicketHandle kInvalidAuthTicket = 0;

// Callback identifiers: the web-API ticket's answer, and the notice that an asynchronous call's
// result is ready (fetched with ManualDispatch_GetAPICallResult).
inline constexpr std::int32_t kWebApiTicketCallbackId = 168;
inline constexpr std::int32_t kCallCompletedCallbackId = 703;

inline constexpr std::size_t kWebApiTicketBytes = 2560;

// One waiting callback, as ManualDispatch_GetNextCallback hands it out; `param` stays valid until
// ManualDispatch_FreeLastCallback.
struct CallbackMsg {
    UserHandle user;
    std::int32_t callback_id;
    std::uint8_t* param;
    std::int32_t param_size;
};

// The parameter of kCallCompletedCallbackId.
struct CallCompleted {
    ApiCall call;
    std::int32_t callback_id;
    std::uint32_t param_size;
};

// The parameter of kWebApiTicketCallbackId: the answer to GetAuthTicketForWebApi. The ticket proper
// fills the first `ticket_length` bytes of the buffer.
struct WebApiTicketAnswer {
    AuthTicketHandle ticket;
    std::int32_t result;
    std::int32_t ticket_length;
    std::uint8_t buffer[kWebApiTicketBytes];
};

// The largest call result fetched (and dropped: the login makes no asynchronous call of its own).
inline constexpr std::uint32_t kMaxCallResultBytes = 64 * 1024;

} // namespace quarvane::online::steam

extern "C" {
int SteamAPI_InitFlat(char* message_out);
void SteamAPI_ManualDispatch_Init();
void* SteamAPI_SteamUser_v023();
quarvane::online::steam::AuthTicketHandle SteamAPI_ISteamUser_GetAuthTicketForWebApi(void* user,
                                                                                     const char* identity);
quarvane::online::steam::Pipe SteamAPI_GetHSteamPipe();
void SteamAPI_ManualDispatch_RunFrame(quarvane::online::steam::Pipe pipe);
bool SteamAPI_ManualDispatch_GetNextCallback(quarvane::online::steam::Pipe pipe,
                                             quarvane::online::steam::CallbackMsg* message_out);
bool SteamAPI_ManualDispatch_GetAPICallResult(quarvane::online::steam::Pipe pipe,
                                              quarvane::online::steam::ApiCall call, void* result_out,
                                              int result_bytes, int expected_callback_id, bool* failed_out);
void SteamAPI_ManualDispatch_FreeLastCallback(quarvane::online::steam::Pipe pipe);
void SteamAPI_Shutdown();
}

namespace quarvane::online::steam {

inline constexpr std::string_view kLibraryFileName = "libsteam_api.so";

// The ten calls, resolved in the loaded library.
struct Api {
    decltype(&SteamAPI_InitFlat) init_flat;
    decltype(&SteamAPI_ManualDispatch_Init) manual_dispatch_init;
    decltype(&SteamAPI_SteamUser_v023) steam_user;
    decltype(&SteamAPI_ISteamUser_GetAuthTicketForWebApi) get_auth_ticket_for_web_api;
    decltype(&SteamAPI_GetHSteamPipe) get_pipe;
    decltype(&SteamAPI_ManualDispatch_RunFrame) run_frame;
    decltype(&SteamAPI_ManualDispatch_GetNextCallback) get_next_callback;
    decltype(&SteamAPI_ManualDispatch_GetAPICallResult) get_api_call_result;
    decltype(&SteamAPI_ManualDispatch_FreeLastCallback) free_last_callback;
    decltype(&SteamAPI_Shutdown) shutdown;
};

// The program's directory, where the library may lie. The front end sets it once with its base path;
// tests point it at the double. Only an absolute directory is used: never the loader's search path
// or the working directory.
void set_library_directory(std::string directory);

// The library beside the program, opened (RTLD_NOW | RTLD_LOCAL) and resolved once per process and
// path; or one line naming the library or symbol that is missing. A failed load is tried afresh by
// the next call.
std::expected<const Api*, std::string> load_api();

} // namespace quarvane::online::steam
