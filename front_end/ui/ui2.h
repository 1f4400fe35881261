#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quarvane/flat/ui.h"
#include "render/draw_queue_renderer.h"
#include "render/font_and_renderer.h"
#include "ui/game_ui_files.h"

// The whole UI as the front end sees it: the core's UI state, the renderer of its draw queue, and
// front-end callbacks run when a node is clicked. Nodes are addressed by name; a name that matches no
// node is reported by the core.
class UI2 {
public:
    // Reads every definition below the UI directory (beside the program, or the development directory).
    // Each of `expected_files` (names relative to that directory) that is not there is named in one line
    // on standard error, once: the nodes it held will be missing.
    // Each of `required` must have loaded (its node is defined): otherwise the constructor throws the
    // text of MissingRequiredFile, before any screen of the core could stop the program at a missing
    // node.
    explicit UI2(FontAndRenderer* context, std::span<const std::string_view> expected_files = {},
                 std::span<const RequiredUiFile> required = {});
    ~UI2();
    UI2(const UI2&) = delete;
    UI2& operator=(const UI2&) = delete;

    // The UI directory for the program in `base` (which ends with a path separator).
    static std::string UiDirectory(const std::string& base, bool dev_dirs);
    // Prints "Can't find UI definition file '<dir><file>'" on standard error for each of `files` that has
    // no entry in `dir` (which ends with a path separator).
    static void NameMissingFiles(const std::string& dir, std::span<const std::string_view> files);
    // The text that names the first of `required` whose node `state` lacks: "The game can't start: the
    // interface file '<dir><file>' is missing or damaged."; empty when every one loaded.
    static std::string MissingRequiredFile(const ::UiState* state, const std::string& dir,
                                           std::span<const RequiredUiFile> required);

    void Draw();
    bool MouseMove();
    bool Scroll(std::int32_t x, std::int32_t y, double amount);
    // The core's listeners run first, then the callbacks of every clicked node in registration order.
    // Answers whether the UI took the click.
    bool Click(std::int32_t x, std::int32_t y);
    void OnClick(const std::string& name, std::function<void()> callback);

    // An empty text or path clears the node's text or default image.
    void SetText(const std::string& name, const std::string& text);
    void SetImage(const std::string& name, const std::string& path);
    void SetShown(const std::string& name, bool shown);
    bool IsShown(const std::string& name) const;
    void SetActive(const std::string& name, bool active);
    bool IsActive(const std::string& name) const;
    // r in bits 0-7, g 8-15, b 16-23, a 24-31.
    void SetTextColor(const std::string& name, std::uint32_t color);
    void Instantiate(const std::string& prototype, const std::string& suffix);

    bool ScaleStepUp();
    bool ScaleStepDown();
    void SetScaleLevel(std::int32_t level);
    std::int32_t GetScaleLevel() const;

    bool IsTyping() const;
    void TypeText(const std::string& text);
    void Backspace();
    void PasteClipboard();

    void NodeXRange(const std::string& name, std::int32_t* left, std::int32_t* right);
    void SetFracWidth(const std::string& name, double frac);
    bool Overflows(const std::string& name);
    void PrintHovered(std::int32_t x, std::int32_t y);

    UiState* State() const { return state_; }
    DrawQueueRenderer& Renderer() const { return *renderer_; }

private:
    FontAndRenderer* context_;
    UiState* state_;
    std::unique_ptr<DrawQueueRenderer> renderer_;
    std::unordered_map<std::string, std::vector<std::function<void()>>> callbacks_;
};
