#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "../front_end/sdl_canvas.h"
#include "recording_sim_client.h"
#include "tools/tool_set.h"
#include "ui/ui2.h"

namespace quarvane::test {

// The twelve tools over a recording SimClient and sound sink, with the fixture UI (the query panel's
// nodes and one button in the bottom right cell) on a 400 × 300 headless canvas.
class ToolsFixture : public testing::Test {
protected:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;
    // A window position inside the UI's button, and the tile the recording client puts under it.
    static constexpr std::int32_t kButtonX = 395, kButtonY = 295;

    SdlCanvas canvas{kWidth, kHeight};
    UI2 ui{Quiet(canvas.context())};
    RecordingSimClient sim;
    RecordingSound sound;
    ToolSet tools{&sim, &sound, &ui};

    void SetUp() override {
        (void)testing::internal::GetCapturedStdout();
        ui.Draw(); // clicks hit-test the last layout
    }

    // One frame: the hover with the tile under the mouse, then the view layer.
    ToolSet::FrameInputs Frame(std::int32_t x, std::int32_t y, bool ui_hovered = false) {
        sim.ClearPreviews();
        return tools.Frame(x, y, ui_hovered);
    }
    // A press over the world at a tile (ten pixels a tile), and a release there.
    bool Press(std::int32_t x, std::int32_t y) { return tools.Press(x * 10 + 5, y * 10 + 5, true); }
    void Release(std::int32_t x, std::int32_t y) { tools.Release(x * 10 + 5, y * 10 + 5); }
    // A whole drag: press, one frame at the end tile, release there.
    void Drag(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        Press(x0, y0);
        Frame(x1, y1);
        Release(x1, y1);
    }

private:
    static FontAndRenderer* Quiet(FontAndRenderer* context) {
        testing::internal::CaptureStdout();
        return context;
    }
};

} // namespace quarvane::test
