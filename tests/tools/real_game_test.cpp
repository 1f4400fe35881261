// The tools over a real single-player game: the installation tree of the build, a fresh world, the
// fixture UI (which holds the nodes the game looks up for itself) and the world draw queue drained by
// the test instead of a renderer.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/temp_dir.h"

#include "../front_end/sdl_canvas.h"
#include "audio/sound_queue.h"
#include "shell/menu_commands.h"
#include "quarvane/flat/audio.h"
#include "quarvane/flat/control.h"
#include "quarvane/flat/draw_queue.h"
#include "recording_sim_client.h"
#include "sim_client.h"
#include "tools/tool_set.h"
#include "ui/ui2.h"

namespace quarvane::test {
namespace {

constexpr const char* kRoad = "roads/road.x.bldg.json";
constexpr int kWidth = 400, kHeight = 300;

// The player's directory of a test game, with the separator SimClient's directories end with.
std::string dir_of(const quarvane::test::TempDir& dir) {
    return dir.path().string() + "/";
}

// The sound-name queue a game sends its own sounds to; it outlives the game.
class SoundQueueHolder {
public:
    ~SoundQueueHolder() {
        sound_sender_free(pair_.sender);
        sound_receiver_free(pair_.receiver);
    }
    // A box holding a new sender, for SimClient to consume.
    SoundSenderBox* Box() const { return new SoundSenderBox{sound_sender_clone(pair_.sender)}; }

private:
    SoundQueuePair pair_ = sound_queue_new();
};

class RealGameTest : public testing::Test {
protected:
    SdlCanvas canvas{kWidth, kHeight};
    quarvane::test::TempDir pref;
    SoundQueueHolder sounds;
    UI2 ui{Quiet(canvas.context())};
    std::optional<SimClient> sim;
    RecordingSound sound;
    // Every image the world queue has loaded so far, by index.
    std::vector<std::string> images;

    void SetUp() override {
        (void)testing::internal::GetCapturedStdout();
        sim.emplace(SimClient::Dirs{std::string(QUARVANE_GAME_DIR) + "/", dir_of(pref)}, "", "", "", canvas.context(),
                    sounds.Box(), &ui, false, false);
        sim->MarkLoaded();
        sim->SetZoomLevel(6); // tiles of about 10 pixels: the whole run on the canvas
        sim->SetCameraCenter(6.0, 7.0);
        Step();
    }

    // One frame of the game without a renderer: the step, then the world frame; the commands are
    // drained here. Answers how many road pieces (straight, end, elbow, ...) the frame drew.
    int Step(const ToolSet::FrameInputs* in = nullptr) {
        if (char* text = control_step(sim->Handle(), ui.State())) {
            ADD_FAILURE() << "the game ended: " << text;
            control_free_c_string(text);
        }
        control_update_and_draw(sim->Handle(), kWidth, kHeight, sim->SurfaceView(),
                                in != nullptr && in->zoning_tool_active,
                                in != nullptr ? in->conduit_kind : nullptr);
        int drawn = 0;
        DrawCommand cmd;
        while (draw_queue_pop(control_draw_context(sim->Handle()), &cmd)) {
            if (cmd.kind == DRAW_LOAD_IMAGE) images.push_back(cmd.text != nullptr ? cmd.text : "");
            if (cmd.kind == DRAW_DRAW_IMAGE && cmd.index < images.size() &&
                images[cmd.index].find("roads/road.") != std::string::npos)
                ++drawn;
            draw_queue_free_command(&cmd);
        }
        return drawn;
    }

    // A window position over `tile`, searched on a 2-pixel grid.
    std::pair<std::int32_t, std::int32_t> PixelOf(std::int32_t tx, std::int32_t ty) {
        for (std::int32_t y = 1; y < kHeight; y += 2) {
            for (std::int32_t x = 1; x < kWidth; x += 2) {
                std::int32_t cx = 0, cy = 0;
                sim->ScreenToTile(x, y, &cx, &cy);
                if (cx == tx && cy == ty) return {x, y};
            }
        }
        ADD_FAILURE() << "no pixel shows tile (" << tx << ", " << ty << ")";
        return {0, 0};
    }

private:
    static FontAndRenderer* Quiet(FontAndRenderer* context) {
        testing::internal::CaptureStdout();
        return context;
    }
};

TEST_F(RealGameTest, ARoadDragIsPaidBuiltAndDrawn) {
    ToolSet tools(&*sim, &sound, &ui);
    tools.ChooseItem("transit - roads - item");
    EXPECT_EQ(sim->ViewIndex(), 1);
    const std::int64_t unit = sim->BuildingCost(kRoad);
    ASSERT_GT(unit, 0);
    const std::int64_t before = sim->TreasuryBalance();
    EXPECT_EQ(Step(), 0);

    const auto [ax, ay] = PixelOf(3, 7);
    const auto [bx, by] = PixelOf(10, 8);
    ASSERT_TRUE(tools.Press(ax, ay, true));
    ToolSet::FrameInputs in = tools.Frame(10, 8, false);
    // The preview: eight translucent road pieces drawn this frame only.
    EXPECT_GE(Step(&in), 8);
    EXPECT_EQ(Step(), 0);
    tools.Release(bx, by);

    for (std::int32_t x = 3; x <= 10; ++x)
        EXPECT_TRUE(sim->BuildingNamedAt(kRoad, x, 7)) << x;
    EXPECT_FALSE(sim->BuildingNamedAt(kRoad, 10, 8));
    // The tile information reads the road's own name, not its file's.
    EXPECT_EQ(sim->QueryText(5, 7), "Road");
    EXPECT_EQ(sim->TreasuryBalance(), before - 8 * unit);
    EXPECT_EQ(sound.played, std::vector<std::string>{"ui/bldg_placement.ogg"});
    // The next frame draws the road itself.
    EXPECT_GE(Step(), 8);

    // The same run again costs nothing: every tile holds road already.
    ASSERT_TRUE(tools.Press(ax, ay, true));
    tools.Release(bx, by);
    EXPECT_EQ(sim->TreasuryBalance(), before - 8 * unit);
}

TEST_F(RealGameTest, UnknownNamesPrintTheirLookupFailureAndFallBack) {
    const struct {
        const char* call;
        std::string (*run)(SimClient&);
        const char* out;
    } cases[] = {
        {"BuildingCost", [](SimClient& s) { return std::to_string(s.BuildingCost("nope.bldg.json")); },
         "Can't find proto \"nope.bldg.json\"\nLookup of building named 'nope.bldg.json' failed\n"},
        {"HasBuilding", [](SimClient& s) { return std::string(s.HasBuilding("nope.bldg.json") ? "1" : "0"); },
         "Can't find proto \"nope.bldg.json\"\n"},
        {"ProtoInfoText", [](SimClient& s) { return "[" + s.ProtoInfoText("nope.bldg.json") + "]"; },
         "Can't find proto \"nope.bldg.json\"\nLookup of building named 'nope.bldg.json' failed\n"},
    };
    const std::map<std::string, std::string> results{
        {"BuildingCost", "0"}, {"HasBuilding", "0"}, {"ProtoInfoText", "[]"}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string result = c.run(*sim);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.call;
        EXPECT_EQ(result, results.at(c.call)) << c.call;
    }
    // A known name: no line, and the prototype's figures.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(sim->HasBuilding(kRoad));
    EXPECT_GT(sim->BuildingCost(kRoad), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Placing and previewing an unknown building changes nothing and draws nothing.
    testing::internal::CaptureStdout();
    const std::int64_t balance = sim->TreasuryBalance();
    sim->PlaceBuilding("nope.bldg.json", 1, 1, 0);
    sim->DrawGhostBuilding("nope.bldg.json", 1, 1, 0, true, 0xBFFFFFFF, 0, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Can't find proto \"nope.bldg.json\"\nLookup of building named 'nope.bldg.json' failed\n"
                   "Can't find proto \"nope.bldg.json\"\nLookup of building named 'nope.bldg.json' failed\n");
    EXPECT_EQ(sim->TreasuryBalance(), balance);
}

TEST_F(RealGameTest, TextsAndListsComeBackAsStandardStrings) {
    EXPECT_EQ(sim->ConduitProtoName(0), "utility/water-pipe.x.bldg.json");
    EXPECT_EQ(sim->ConduitProtoName(1), "utility/sewer-pipe.x.bldg.json");
    EXPECT_EQ(sim->ConduitProtoName(2), "utility/power-wire.x.bldg.json");
    const std::vector<std::string> roads = sim->ProtoNamesRoadMenu();
    EXPECT_FALSE(roads.empty());
    for (const std::string& name : roads)
        EXPECT_TRUE(sim->HasBuilding(name)) << name;
    EXPECT_EQ(sim->ZoneKindFlags(0), 0u);
    EXPECT_EQ(sim->ZoneKindFlags(1), 0xFF00FF00u);
    EXPECT_EQ(sim->ZoneKindFlags(2), 0xFFFF0000u);
    EXPECT_EQ(sim->ZoneKindFlags(3), 0xFF0000FFu);
}

TEST(RealGameStart, AFailedLoadEndsTheGameAtTheFirstFrame) {
    SdlCanvas canvas(kWidth, kHeight);
    quarvane::test::TempDir pref;
    SoundQueueHolder sounds;
    testing::internal::CaptureStdout();
    UI2 ui(canvas.context());
    SimClient sim(SimClient::Dirs{std::string(QUARVANE_GAME_DIR) + "/", dir_of(pref)}, "", "", "", canvas.context(),
                  sounds.Box(), &ui, false, false);
    sim.LoadSavefile(&ui, dir_of(pref) + "missing.json.gz");
    (void)testing::internal::GetCapturedStdout();
    try {
        sim.UpdateAndDraw(&ui, false, false, nullptr, false);
        ADD_FAILURE() << "no ClientError";
    } catch (const ClientError& e) {
        EXPECT_TRUE(e.text.starts_with("Failed to load from savefile: ")) << e.text;
    }
}

TEST(RealGameStart, AGameTheCoreCannotStartThrowsTheConnectText) {
    SdlCanvas canvas(kWidth, kHeight);
    quarvane::test::TempDir pref;
    SoundQueueHolder sounds;
    testing::internal::CaptureStdout();
    UI2 ui(canvas.context());
    (void)testing::internal::GetCapturedStdout();
    testing::internal::CaptureStderr();
    try {
        SimClient sim(SimClient::Dirs{std::string(QUARVANE_GAME_DIR) + "/", dir_of(pref)}, "", "", "{not json",
                      canvas.context(), sounds.Box(), &ui, false, false);
        ADD_FAILURE() << "no ClientError";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.text, "Cannot connect to this server.");
    }
    EXPECT_TRUE(testing::internal::GetCapturedStderr().starts_with("SimControl::new FAILED: "));
}

} // namespace
} // namespace quarvane::test
