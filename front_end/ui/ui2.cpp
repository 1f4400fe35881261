/*
 * Wraps the core's C interface to the UI. The constructor finds the UI directory, names absent
 * files, builds the core state and refuses to continue without the required nodes, then makes the
 * draw-queue renderer over that state. Draw lays out to the renderer's output size and replays the
 * queue at the core's scale. Click drains the names the core marked as clicked and runs the
 * callbacks OnClick registered for each. Most other methods pass a node name and value straight to
 * the core, with an empty text or path sent as null.
 */
#include "ui/ui2.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include <SDL.h>

#include "render/install_dir.h"
#include "ui/dev_dirs.h"

namespace {

// Releases a name the core handed out, however the dispatch ends.
struct CoreString {
    // Owned here and given back through pickers_free_c_string when this goes out of scope,
    // including when copying it into a std::string throws.
    char* text;
    ~CoreString() { pickers_free_c_string(text); }
};

} // namespace

// In development the definitions sit in the game tree beside the build: three levels up from a
// base inside an .app bundle, one level up otherwise.
std::string UI2::UiDirectory(const std::string& base, bool dev_dirs) {
    if (!dev_dirs) return JoinPath(base, "ui2/");
    if (base.find(".app") != std::string::npos) return JoinPath(base, "../../../game/ui2/");
    return JoinPath(base, "../game/ui2/");
}

void UI2::NameMissingFiles(const std::string& dir, std::span<const std::string_view> files) {
    for (const std::string_view file : files) {
        // Only an absent entry: one that is there but unreadable is named by the loader's report.
        const std::string path = dir + std::string(file);
        // The error_code overload keeps a failed lookup from throwing. symlink_status does not
        // follow a link, so a dangling link counts as present. Any failure other than not_found
        // also skips the file.
        std::error_code ec;
        if (std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found)
            continue;
        std::fprintf(stderr, "Can't find UI definition file '%s'\n", path.c_str());
    }
    std::fflush(stderr);
}

std::string UI2::MissingRequiredFile(const ::UiState* state, const std::string& dir,
                                     std::span<const RequiredUiFile> required) {
    for (const RequiredUiFile& file : required) {
        // A required file counts as loaded when the node it defines exists. Only the first one
        // lacking is named.
        if (ui_has_node(state, std::string(file.node).c_str())) continue;
        return "The game can't start: the interface file '" + dir + std::string(file.file) +
               "' is missing or damaged.";
    }
    return {};
}

UI2::UI2(FontAndRenderer* context, std::span<const std::string_view> expected_files,
         std::span<const RequiredUiFile> required)
    : context_(context) {
    const std::string dir = UiDirectory(InstallDir(), UseDevDirs());
    std::printf("Loading UI from '%s'\n", dir.c_str());
    std::fflush(stdout);
    // Absent files are named before ui_new, which loads whatever is there.
    NameMissingFiles(dir, expected_files);
    state_ = ui_new(dir.c_str());
    // Ended here, through the program's message box, rather than at the first strict lookup of a core
    // screen, which would stop the program without a word.
    if (std::string missing = MissingRequiredFile(state_, dir, required); !missing.empty()) {
        // The destructor never runs for a constructor that throws, so the state is freed here. The
        // thrown value is a std::string, and a catch must take that type.
        ui_free(state_);
        throw missing;
    }
    // The renderer is built over the draw queue of state_, so it can only be made once the state
    // exists.
    renderer_ = std::make_unique<DrawQueueRenderer>(context_, ui_draw_queue(state_), false, 0.9f);
}

UI2::~UI2() {
    // Reset first: the renderer was built over state_'s draw queue, which ui_free releases.
    renderer_.reset();
    ui_free(state_);
    callbacks_.clear();
}

void UI2::Draw() {
    int w = 0, h = 0;
    // The renderer's output size is in pixels, so layout follows the drawable size. The scale is
    // read after ui_resize_and_draw, so the renderer uses the level that frame was laid out at.
    SDL_GetRendererOutputSize(context_->renderer, &w, &h);
    ui_resize_and_draw(state_, w, h);
    renderer_->SetScale(ui_scale(state_));
    renderer_->Run();
}

bool UI2::MouseMove() {
    int x = 0, y = 0;
    SDL_GetMouseState(&x, &y);
    return ui_mouse_move(state_, x, y);
}

bool UI2::Scroll(std::int32_t x, std::int32_t y, double amount) {
    return ui_scroll(state_, x, y, amount);
}

bool UI2::Click(std::int32_t x, std::int32_t y) {
    const bool taken = ui_click(state_, x, y);
    // Names are popped until the core returns null. Each is copied and released at the end of the
    // inner block, before any callback runs, so a callback that throws leaks nothing.
    while (char* popped = ui_pop_clicked_name(state_)) {
        std::string name;
        {
            CoreString release{popped};
            name = popped;
        }
        const auto it = callbacks_.find(name);
        // A clicked node with no registered callback is skipped; its name was already released.
        if (it == callbacks_.end()) continue;
        // A copy: a callback may register further callbacks while the list is being walked.
        const auto callbacks = it->second;
        for (const auto& callback : callbacks)
            callback();
    }
    return taken;
}

void UI2::OnClick(const std::string& name, std::function<void()> callback) {
    callbacks_[name].push_back(std::move(callback));
}

void UI2::SetText(const std::string& name, const std::string& text) {
    // The core receives null, not an empty C string, when the text is empty.
    ui_set_text(state_, name.c_str(), text.empty() ? nullptr : text.c_str());
}

void UI2::SetImage(const std::string& name, const std::string& path) {
    ui_set_image(state_, name.c_str(), path.empty() ? nullptr : path.c_str());
}

void UI2::SetShown(const std::string& name, bool shown) {
    ui_set_shown(state_, name.c_str(), shown);
}

bool UI2::IsShown(const std::string& name) const {
    return ui_is_shown(state_, name.c_str());
}

void UI2::SetActive(const std::string& name, bool active) {
    ui_set_active(state_, name.c_str(), active);
}

bool UI2::IsActive(const std::string& name) const {
    return ui_is_active(state_, name.c_str());
}

void UI2::SetTextColor(const std::string& name, std::uint32_t color) {
    // One byte per channel, low byte first. For example, 0x80FF0000 gives r 0, g 0, b 255, a 128.
    ui_set_text_color(state_, name.c_str(), color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF,
                      (color >> 24) & 0xFF);
}

void UI2::Instantiate(const std::string& prototype, const std::string& suffix) {
    ui_instantiate(state_, prototype.c_str(), suffix.c_str());
}

bool UI2::ScaleStepUp() {
    return ui_scale_step_up(state_);
}

bool UI2::ScaleStepDown() {
    return ui_scale_step_down(state_);
}

void UI2::SetScaleLevel(std::int32_t level) {
    ui_set_scale_level(state_, level);
}

std::int32_t UI2::GetScaleLevel() const {
    return ui_scale_level(state_);
}

bool UI2::IsTyping() const {
    return ui_any_typing(state_);
}

void UI2::TypeText(const std::string& text) {
    ui_type_text(state_, text.c_str());
}

void UI2::Backspace() {
    ui_backspace(state_);
}

void UI2::PasteClipboard() {
    // The clipboard copy is allocated by SDL and released with SDL_free once obtained; an empty
    // clipboard types nothing.
    if (!SDL_HasClipboardText()) return;
    char* text = SDL_GetClipboardText();
    if (text == nullptr) return;
    if (text[0] != '\0') ui_type_text(state_, text);
    SDL_free(text);
}

void UI2::NodeXRange(const std::string& name, std::int32_t* left, std::int32_t* right) {
    ui_node_x_range(state_, name.c_str(), left, right);
}

void UI2::SetFracWidth(const std::string& name, double frac) {
    ui_set_frac_width(state_, name.c_str(), frac);
}

bool UI2::Overflows(const std::string& name) {
    return ui_node_overflows_screen(state_, name.c_str());
}

void UI2::PrintHovered(std::int32_t x, std::int32_t y) {
    ui_print_hovered(state_, x, y);
}
