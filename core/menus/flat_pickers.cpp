// The flat interface of the load picker and the parts of the save picker that need no running game:
// the handles are the core's objects themselves.
#include "quarvane/flat/pickers.h"

#include <cstdlib>
#include <cstring>

#include "core/base/utf8.h"
#include "core/menus/load_picker.h"
#include "core/menus/save_picker.h"
#include "core/ui/flat_handles.h"

namespace {

using quarvane::from_flat;

// As with the menu handles, each flat picker pointer is the core object's address. The const
// overloads serve the is_open queries.
quarvane::LoadPicker* load_of(::LoadPicker* picker) {
    return reinterpret_cast<quarvane::LoadPicker*>(picker);
}

const quarvane::LoadPicker* load_of(const ::LoadPicker* picker) {
    return reinterpret_cast<const quarvane::LoadPicker*>(picker);
}

quarvane::SavePicker* save_of(::SavePicker* picker) {
    return reinterpret_cast<quarvane::SavePicker*>(picker);
}

const quarvane::SavePicker* save_of(const ::SavePicker* picker) {
    return reinterpret_cast<const quarvane::SavePicker*>(picker);
}

// Released with pickers_free_c_string, which frees with std::free.
char* copy_c_string(const std::string& s) {
    // Copies the terminating NUL too, hence size() + 1 bytes. A failed allocation returns null,
    // the same value that means no choice.
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out == nullptr) return nullptr;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

} // namespace

extern "C" {

LoadPicker* load_picker_new(UiState* ui, const char* save_dir) {
    if (ui == nullptr || save_dir == nullptr) return nullptr;
    // The picker that make_load_picker returns is placed in a heap object, which the caller owns
    // until load_picker_free.
    return reinterpret_cast<::LoadPicker*>(
        new quarvane::LoadPicker(quarvane::make_load_picker(*from_flat(ui), quarvane::utf8_lossy(save_dir))));
}

void load_picker_open(LoadPicker* picker, UiState* ui) {
    if (picker != nullptr && ui != nullptr) load_of(picker)->open(*from_flat(ui));
}

// Null means no handle, no UI or no choice on this poll. A choice comes back as a malloc'd copy of
// the path.
char* load_picker_poll(LoadPicker* picker, UiState* ui) {
    if (picker == nullptr || ui == nullptr) return nullptr;
    // The choice is read with the UI state, so it depends on the picker having been opened through
    // load_picker_open first.
    auto chosen = load_of(picker)->take_choice(*from_flat(ui));
    if (!chosen) return nullptr;
    // A path from the file system holds no NUL byte, so the whole path fits.
    return copy_c_string(chosen->path.native());
}

bool load_picker_is_open(const LoadPicker* picker, const UiState* ui) {
    return picker != nullptr && ui != nullptr && load_of(picker)->is_open(*from_flat(ui));
}

void load_picker_close(LoadPicker* picker, UiState* ui) {
    if (picker != nullptr && ui != nullptr) load_of(picker)->close(*from_flat(ui));
}

void load_picker_free(LoadPicker* picker) {
    delete load_of(picker);
}

// Unlike the load picker, this one is constructed directly from the UI and the directory. It
// belongs to the caller until save_picker_free.
SavePicker* save_picker_new(UiState* ui, const char* save_dir) {
    if (ui == nullptr || save_dir == nullptr) return nullptr;
    return reinterpret_cast<::SavePicker*>(
        new quarvane::SavePicker(*from_flat(ui), quarvane::utf8_lossy(save_dir)));
}

bool save_picker_is_open(const SavePicker* picker, const UiState* ui) {
    // Any null argument reads as closed rather than failing.
    return picker != nullptr && ui != nullptr && save_of(picker)->is_open(*from_flat(ui));
}

void save_picker_close(SavePicker* picker, UiState* ui) {
    // Does nothing when either pointer is null.
    if (picker != nullptr && ui != nullptr) save_of(picker)->close(*from_flat(ui));
}

void save_picker_free(SavePicker* picker) {
    // Deleting a null handle is a no-op.
    delete save_of(picker);
}

} // extern "C"
