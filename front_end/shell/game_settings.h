#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quarvane/flat/settings.h"

// The player's preferences as the front end reaches them. The record itself is the core's (`Settings`
// of the flat interface); this class holds it, reads it from and writes it to settings.ron in the
// per-user directory, and writes the file whenever a setting changes. The three volumes are written
// at every call, changed or not.
class GameSettings {
public:
    // Reads settings.ron of the per-user directory (the defaults when it can't be used, the fields that
    // still read of a file with errors).
    void Load();
    // What the player is told when the last Load did not take the file whole, once; then empty.
    struct Notice {
        std::string title;
        std::string text;
    };
    Notice TakeNotice() { return std::exchange(notice_, {}); }
    // Writes the record to settings.ron of the per-user directory.
    void Save();

    bool GetFullscreen() const { return record_.fullscreen; }
    std::int32_t GetUiScalingStep() const { return record_.ui_scaling_step; }
    bool GetEdgeScrollEnabled() const { return record_.edge_scroll_enabled; }
    bool GetMouseMoveIsAbsolute() const { return record_.mouse_move_is_absolute; }
    double GetMasterVolume() const { return record_.master_volume; }
    double GetMusicVolume() const { return record_.music_volume; }
    double GetSfxVolume() const { return record_.sfx_volume; }
    bool GetMuteInBackground() const { return record_.mute_in_background; }
    bool GetScrollInvert() const { return record_.scroll_invert; }
    bool GetUseDevInfra() const { return record_.use_dev_infra; }

    void SetFullscreen(bool value) { SetIfChanged(record_.fullscreen, value); }
    void SetUiScalingStep(std::int32_t value) { SetIfChanged(record_.ui_scaling_step, value); }
    void SetEdgeScrollEnabled(bool value) { SetIfChanged(record_.edge_scroll_enabled, value); }
    void SetMouseMoveIsAbsolute(bool value) { SetIfChanged(record_.mouse_move_is_absolute, value); }
    void SetMasterVolume(double value) { SetAndSave(record_.master_volume, value); }
    void SetMusicVolume(double value) { SetAndSave(record_.music_volume, value); }
    void SetSfxVolume(double value) { SetAndSave(record_.sfx_volume, value); }
    void SetMuteInBackground(bool value) { SetIfChanged(record_.mute_in_background, value); }
    void SetScrollInvert(bool value) { SetIfChanged(record_.scroll_invert, value); }
    void SetUseDevInfra(bool value) { SetIfChanged(record_.use_dev_infra, value); }

    const Settings& Record() const { return record_; }

    // While a batch lives, the setters' writes wait; when it ends the file is written once if any
    // setter asked for a write. A game's end sets several values at once: one write, so a failing
    // disk prints one line rather than one per value.
    class Batch {
    public:
        explicit Batch(GameSettings& settings) : settings_(settings) { ++settings_.batch_depth_; }
        ~Batch() {
            if (--settings_.batch_depth_ == 0 && settings_.save_pending_) {
                settings_.save_pending_ = false;
                settings_.Save();
            }
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        GameSettings& settings_;
    };

private:
    template <class T>
    void SetIfChanged(T& field, T value) {
        if (field == value) return;
        field = value;
        SaveOrDefer();
    }
    template <class T>
    void SetAndSave(T& field, T value) {
        field = value;
        SaveOrDefer();
    }
    void SaveOrDefer() {
        if (batch_depth_ > 0) {
            save_pending_ = true;
        } else {
            Save();
        }
    }

    Settings record_;
    Notice notice_;
    int batch_depth_ = 0;
    bool save_pending_ = false;
};
