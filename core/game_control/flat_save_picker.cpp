// The save picker's flat functions that take the running game: the game's current save names the
// entry to type in, and the game's save_game writes the save.
#include "quarvane/flat/pickers.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/game_control/flat_handle.h"
#include "core/menus/save_picker.h"

namespace {

quarvane::SavePicker& picker_of(::SavePicker* picker) {
    return *reinterpret_cast<quarvane::SavePicker*>(picker);
}

class GameSave final : public quarvane::SaveGameAction {
public:
    explicit GameSave(quarvane::game_control::GameControl& game) : game_(game) {}
    void save_game(std::string path, quarvane::saves::RecentSaveRecord record) override {
        game_.save_game(std::move(path), std::move(record));
    }

private:
    quarvane::game_control::GameControl& game_;
};

} // namespace

extern "C" {

void save_picker_open(SavePicker* picker, UiState* ui, GameControl* control) {
    if (picker == nullptr || ui == nullptr || control == nullptr) return;
    const std::optional<std::string>& current =
        quarvane::game_control::from_flat(control).current_save_path();
    picker_of(picker).open(*quarvane::from_flat(ui),
                           current ? std::optional<std::string_view>(*current) : std::nullopt);
}

void save_picker_step(SavePicker* picker, UiState* ui, GameControl* control) {
    // Without a game there is nothing to save; the clicks wait for a step that has one.
    if (picker == nullptr || ui == nullptr || control == nullptr) return;
    GameSave game(quarvane::game_control::from_flat(control));
    picker_of(picker).step(*quarvane::from_flat(ui), game);
}

} // extern "C"
