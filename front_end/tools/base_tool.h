#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

class SimClient;
class SoundSink;

// One of the player's tools: it turns the hovered tile and left-button presses over the world into
// previews and edits, all through the game's SimClient, and asks for sounds by name. A plain BaseTool
// does nothing and shows the surface: it is the idle tool.
class BaseTool {
public:
    // Neither is owned; both outlive the tool.
    BaseTool(SimClient* sim, SoundSink* sound) : sim_(sim), sound_(sound) {}
    virtual ~BaseTool() = default;
    BaseTool(const BaseTool&) = delete;
    BaseTool& operator=(const BaseTool&) = delete;

    // The tool becomes current, or stops being current.
    virtual void Activate() {}
    virtual void Deactivate() {}
    // The left button went down over the world, or came up after such a press.
    virtual void MouseDown(std::int32_t /*x*/, std::int32_t /*y*/) {}
    virtual void MouseUp(std::int32_t /*x*/, std::int32_t /*y*/) {}
    // Every frame, before the world is drawn: the tile under the mouse, whether a press is held since it
    // went down over the world, and whether the UI is under the mouse. Previews queued here show in this
    // frame only.
    virtual void Hover(bool /*dragging*/, std::int32_t /*x*/, std::int32_t /*y*/, bool /*ui_hovered*/) {}
    // The view the tool wants: kSurface, kUnderground or kKeepView.
    virtual int ViewLayer() { return kSurface; }
    // Why the tool's last press or release changed nothing in the world, for the player; then empty.
    std::optional<std::string> TakeRefusal() { return std::exchange(refusal_, std::nullopt); }

    static constexpr int kSurface = 0;
    static constexpr int kUnderground = 1;
    static constexpr int kKeepView = 2;

protected:
    // An edit the treasury cannot pay for is refused, and the player is told why.
    void RefuseUnaffordable(std::int64_t cost, std::int64_t balance);

    SimClient* sim_;
    SoundSink* sound_;

private:
    std::optional<std::string> refusal_;
};

// What a tool says when the city's cash does not cover an edit: "Not built: it costs $1,200 and the city
// has -$3,361 in cash."
std::string UnaffordableText(std::int64_t cost, std::int64_t balance);
