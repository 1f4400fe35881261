// The Steam library double: the calls the login makes, answering as the test's script says and
// recording what they were asked.

#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "tests/doubles/steam_api/steam_api_double.h"

namespace {

using quarvane::online::testing::SteamDoubleControl;
namespace steam = quarvane::online::steam;

// The ticket handle that GetAuthTicketForWebApi returns and that the queued answer carries, so the
// login can match the answer to its request.
constexpr steam::AuthTicketHandle kTicketHandle = 77;
// The only pipe the dispatch calls accept; each of them aborts on any other value, so the login
// must pass what GetHSteamPipe handed out.
constexpr steam::Pipe kPipe = 5;
// Only its address matters: SteamUser hands it out when the script has a user, and
// GetAuthTicketForWebApi aborts when given any other pointer.
int g_user_marker = 0;

// The state of one login attempt, started afresh by InitFlat and Shutdown. RunFrame counts pumps
// and queues at most one answer, GetNextCallback takes from the front of `waiting`, and `current`
// keeps the bytes behind the handed-out param pointer alive.
struct Attempt {
    int pumps = 0;
    bool answered = false;
    std::deque<std::pair<std::int32_t, std::vector<std::uint8_t>>> waiting;
    std::vector<std::uint8_t> current; // the callback handed out and not yet freed
};

// One function-local static per loaded library; tests reach this same object through the exported
// control function.
SteamDoubleControl& control() {
    static SteamDoubleControl c;
    return c;
}

Attempt& attempt() {
    static Attempt a;
    return a;
}

// Callers already hold control().mutex, which guards the record.
void record(const char* call) {
    control().record_.calls.emplace_back(call);
}

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

template <class T>
std::vector<std::uint8_t> bytes_of(const T& value) {
    // Copies the value's raw bytes, so T must be trivially copyable.
    std::vector<std::uint8_t> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
}

} // namespace

extern "C" __attribute__((visibility("default"))) SteamDoubleControl* quarvane_steam_double_control() {
    return &control();
}

extern "C" {

__attribute__((visibility("default"))) int SteamAPI_InitFlat(char* message_out) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_InitFlat");
    control().record_.app_ids.push_back(env("SteamAppId"));
    control().record_.game_ids.push_back(env("SteamGameId"));
    // A new attempt on each initialisation, so the pump count starts from zero again.
    attempt() = Attempt{};
    const auto& script = control().script_;
    if (script.init_result != steam::kInitOk) {
        // Copies at most one byte less than the buffer and writes the terminator itself, since
        // strncpy leaves it out when the message fills the limit.
        std::strncpy(message_out, script.init_message.c_str(), steam::kInitMessageBytes - 1);
        message_out[steam::kInitMessageBytes - 1] = '\0';
    }
    return script.init_result;
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_Init() {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ManualDispatch_Init");
}

__attribute__((visibility("default"))) void* SteamAPI_SteamUser_v023() {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_SteamUser_v023");
    return control().script_.user_present ? &g_user_marker : nullptr;
}

__attribute__((visibility("default"))) steam::AuthTicketHandle
SteamAPI_ISteamUser_GetAuthTicketForWebApi(void* user, const char* identity) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ISteamUser_GetAuthTicketForWebApi");
    if (user != &g_user_marker) std::abort();
    control().record_.identities.emplace_back(identity);
    return kTicketHandle;
}

__attribute__((visibility("default"))) steam::Pipe SteamAPI_GetHSteamPipe() {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_GetHSteamPipe");
    return kPipe;
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_RunFrame(steam::Pipe pipe) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ManualDispatch_RunFrame");
    if (pipe != kPipe) std::abort();
    Attempt& a = attempt();
    const auto& script = control().script_;
    ++a.pumps;
    // With answer_after_pumps 3, pumps one and two return here and the third queues the answer.
    // While `answer` is false, pumps still count, so turning it on later answers at the next pump.
    if (a.answered || !script.answer || a.pumps < script.answer_after_pumps) return;
    a.answered = true;
    if (script.call_result_first) {
        // These three values are exactly the ones GetAPICallResult insists on, aborting otherwise.
        a.waiting.emplace_back(steam::kCallCompletedCallbackId,
                               bytes_of(steam::CallCompleted{991, 1234, 16}));
    }
    steam::WebApiTicketAnswer answer{};
    answer.ticket = kTicketHandle;
    answer.result = script.result;
    answer.ticket_length = static_cast<std::int32_t>(script.ticket.size());
    // The whole buffer is `fill`, then the ticket's bytes are laid over its start, cut at the
    // buffer's size; ticket_buffer in the header builds the same bytes.
    std::memset(answer.buffer, script.fill, sizeof answer.buffer);
    std::memcpy(answer.buffer, script.ticket.data(), std::min(script.ticket.size(), sizeof answer.buffer));
    std::vector<std::uint8_t> param = bytes_of(answer);
    // A smaller size cuts the copied record short, and a larger one pads it with zeros; param_size
    // then reports the new size.
    if (script.answer_param_size) param.resize(static_cast<std::size_t>(*script.answer_param_size));
    a.waiting.emplace_back(steam::kWebApiTicketCallbackId, std::move(param));
}

__attribute__((visibility("default"))) bool SteamAPI_ManualDispatch_GetNextCallback(steam::Pipe pipe,
                                                                                    steam::CallbackMsg* out) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ManualDispatch_GetNextCallback");
    if (pipe != kPipe) std::abort();
    Attempt& a = attempt();
    if (a.waiting.empty()) return false;
    auto [id, param] = std::move(a.waiting.front());
    a.waiting.pop_front();
    // Replaces the previous callback's bytes, so a pointer handed out earlier is only valid until
    // the next call here or FreeLastCallback.
    a.current = std::move(param);
    out->user = 1;
    out->callback_id = id;
    out->param = a.current.data();
    out->param_size = static_cast<std::int32_t>(a.current.size());
    return true;
}

__attribute__((visibility("default"))) bool
SteamAPI_ManualDispatch_GetAPICallResult(steam::Pipe pipe, steam::ApiCall call, void* result_out,
                                         int result_bytes, int expected_callback_id, bool* failed_out) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ManualDispatch_GetAPICallResult");
    if (pipe != kPipe || call != 991 || expected_callback_id != 1234 || result_bytes != 16) std::abort();
    // Fills the caller's buffer with zeros and reports success.
    std::memset(result_out, 0, static_cast<std::size_t>(result_bytes));
    *failed_out = false;
    return true;
}

__attribute__((visibility("default"))) void SteamAPI_ManualDispatch_FreeLastCallback(steam::Pipe pipe) {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_ManualDispatch_FreeLastCallback");
    if (pipe != kPipe) std::abort();
    attempt().current.clear();
}

__attribute__((visibility("default"))) void SteamAPI_Shutdown() {
    std::lock_guard lock(control().mutex);
    record("SteamAPI_Shutdown");
    ++control().record_.shutdowns;
    // Drops any queued callbacks, so nothing from this attempt reaches the next initialisation.
    attempt() = Attempt{};
}

} // extern "C"
