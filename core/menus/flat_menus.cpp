// The flat interface of the confirm-exit dialog and the update notice: the handles are the core's
// objects themselves.
#include "quarvane/flat/menus.h"

#include "core/base/utf8.h"
#include "core/menus/confirm_exit.h"
#include "core/menus/update_notice.h"
#include "core/ui/flat_handles.h"

namespace {

using quarvane::from_flat;

// Each flat handle is just the core object's address, cast back and forth, so a handle passed in
// must come from the matching _new function.
quarvane::ConfirmExit* dialog_of(::ConfirmExit* dialog) {
    return reinterpret_cast<quarvane::ConfirmExit*>(dialog);
}

const quarvane::ConfirmExit* dialog_of(const ::ConfirmExit* dialog) {
    return reinterpret_cast<const quarvane::ConfirmExit*>(dialog);
}

quarvane::UpdatePanel* panel_of(::UpdatePanel* panel) {
    return reinterpret_cast<quarvane::UpdatePanel*>(panel);
}

} // namespace

extern "C" {

// Returns null only for a null UI. The dialog is heap-allocated and belongs to the caller until
// confirm_exit_free.
ConfirmExit* confirm_exit_new(UiState* ui) {
    if (ui == nullptr) return nullptr;
    return reinterpret_cast<::ConfirmExit*>(new quarvane::ConfirmExit(*from_flat(ui)));
}

void confirm_exit_open(ConfirmExit* dialog, UiState* ui) {
    if (dialog != nullptr && ui != nullptr) dialog_of(dialog)->open(*from_flat(ui));
}

int32_t confirm_exit_poll(ConfirmExit* dialog, UiState* ui) {
    // Null arguments report Cancelled, the same outcome as a dialog that is not open.
    if (dialog == nullptr || ui == nullptr) return quarvane::ConfirmExit::Cancelled;
    return dialog_of(dialog)->poll(*from_flat(ui));
}

bool confirm_exit_is_open(const ConfirmExit* dialog, const UiState* ui) {
    return dialog != nullptr && ui != nullptr && dialog_of(dialog)->is_open(*from_flat(ui));
}

// ui is only checked for null; close itself does not use it.
void confirm_exit_close(ConfirmExit* dialog, UiState* ui) {
    if (dialog != nullptr && ui != nullptr) dialog_of(dialog)->close();
}

// Deleting a null handle is a no-op.
void confirm_exit_free(ConfirmExit* dialog) {
    delete dialog_of(dialog);
}

UpdatePanel* update_panel_new(UiState* ui, const char* base_dir) {
    if (ui == nullptr || base_dir == nullptr) return nullptr;
    // release hands ownership of the panel to the caller, to be returned through
    // update_panel_free.
    return reinterpret_cast<::UpdatePanel*>(
        quarvane::UpdatePanel::create(*from_flat(ui), quarvane::utf8_lossy(base_dir)).release());
}

void update_panel_poll(UpdatePanel* panel, UiState* ui) {
    if (panel != nullptr && ui != nullptr) panel_of(panel)->poll(*from_flat(ui));
}

void update_panel_free(UpdatePanel* panel) {
    // Null is accepted here as well, since delete on null does nothing.
    delete panel_of(panel);
}

} // extern "C"
