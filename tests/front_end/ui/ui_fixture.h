#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include "tests/front_end/sdl_canvas.h"
#include "ui/ui2.h"

namespace quarvane::test {

// The fixture UI laid out beside the test program, drawn on a 400 × 300 software canvas. Its nodes
// take whole cells of a 10 × 10 grid.
class UiFixture : public testing::Test {
protected:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 300;

    SdlCanvas canvas{kWidth, kHeight};
    UI2 ui{Load(canvas.context())};

    static int CellX(int cx) { return cx * kWidth / 10 + kWidth / 20; }
    static int CellY(int cy) { return cy * kHeight / 10 + kHeight / 20; }

    // Lays the UI out (a click needs the last layout) and clicks the middle of a cell.
    bool ClickCell(int cx, int cy) {
        ui.Draw();
        return ui.Click(CellX(cx), CellY(cy));
    }

private:
    static FontAndRenderer* Load(FontAndRenderer* context) {
        testing::internal::CaptureStdout();
        return context;
    }

protected:
    void SetUp() override { loaded_ = testing::internal::GetCapturedStdout(); }
    std::string loaded_; // what building the UI printed
};

} // namespace quarvane::test
