// The flat interface of the multiplayer menus: the handle is the core's state itself.
#include "quarvane/flat/multiplayer_menus.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/broken_invariant.h"
#include "core/online_menus/server_browser_state.h"
#include "core/ui/flat_handles.h"

namespace {

using quarvane::from_flat;
using State = quarvane::online_menus::ServerBrowserState;

// The flat handle is the pointer multiplayer_menus_new cast from a core State, so casting it back
// recovers that object.
State* state_of(::ServerBrowserState* state) {
    return reinterpret_cast<State*>(state);
}

const State* state_of(const ::ServerBrowserState* state) {
    return reinterpret_cast<const State*>(state);
}

// Released with free_c_string. A command's text holds no NUL byte: typed texts cannot, the others are
// generated.
char* copy_c_string(const std::string& s) {
    // Copies the terminating NUL as well. Returns null when allocation fails, which the step
    // function then reports as no command.
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

extern "C" {

ServerBrowserState* multiplayer_menus_new(UiState* ui, bool use_dev_infra, const char* pref_dir) {
    if (ui == nullptr) quarvane::broken_invariant("multiplayer_menus_new without a UI");
    if (pref_dir == nullptr) quarvane::broken_invariant("multiplayer menus without a per-user directory");
    // The State is allocated here and belongs to the caller until multiplayer_menus_free deletes
    // it.
    return reinterpret_cast<::ServerBrowserState*>(new State(*from_flat(ui), use_dev_infra, pref_dir));
}

void multiplayer_menus_show(ServerBrowserState* state, UiState* ui) {
    if (state != nullptr && ui != nullptr) state_of(state)->show(*from_flat(ui));
}

bool multiplayer_menus_is_shown(const ServerBrowserState* state, const UiState* ui) {
    return state != nullptr && ui != nullptr && state_of(state)->is_shown(*from_flat(ui));
}

char* multiplayer_menus_step(ServerBrowserState* state, UiState* ui, bool use_dev_infra, const char* pref_dir,
                             int32_t* kind) {
    // A null handle yields no command instead of failing; a missing per-user directory, by
    // contrast, breaks an invariant.
    if (state == nullptr || ui == nullptr) return nullptr;
    if (pref_dir == nullptr) quarvane::broken_invariant("multiplayer menus without a per-user directory");
    auto command = state_of(state)->step(*from_flat(ui), use_dev_infra, pref_dir);
    if (!command) return nullptr;
    char* text = copy_c_string(command->text());
    // `kind` is written only when a text was produced, so on a null return the caller's value is
    // left unchanged.
    if (text != nullptr && kind != nullptr) *kind = command->kind();
    return text;
}

void free_c_string(char* text) {
    std::free(text);
}

void multiplayer_menus_back(ServerBrowserState* state, UiState* ui, const char* pref_dir) {
    if (state == nullptr || ui == nullptr) return;
    if (pref_dir == nullptr) quarvane::broken_invariant("multiplayer menus without a per-user directory");
    state_of(state)->back(*from_flat(ui), pref_dir);
}

void multiplayer_menus_free(ServerBrowserState* state) {
    // Deleting a null pointer does nothing, so freeing a null handle is allowed.
    delete state_of(state);
}

} // extern "C"
