/*
 * Drives the host-a-game screen. The constructor looks up the screen's nodes, attaches click
 * listeners that each send a fixed HostEvent into a channel, and leaves the screen closed. On each
 * tick while the screen is shown, it mirrors the password as asterisks, takes any save chosen in
 * the hosting load picker, and revalidates the fields, highlighting the first invalid one. The
 * tick then drains the clicks in order, and a Go click on valid fields makes tick return the
 * encoded server configuration. close_topmost closes the picker first and the screen only when the
 * picker is not open.
 */
#include "core/online_menus/host_server_ui.h"

#include "core/menus/load_picker.h"
#include "core/menus/screen.h"
#include "core/online_menus/browser_events.h"
#include "core/online_menus/time_units.h"
#include "core/server/game_server_config.h"

#include <expected>
#include <limits>
#include <utility>
#include <vector>

namespace quarvane::online_menus {

namespace {

// A checkbox counts as ticked whenever its text is present, whatever that text is; this mark is
// the text set when ticking.
constexpr std::string_view kTick = "\u2713";

// The nodes the configuration is read from, and the save chosen to start from.
struct HostNodes {
    std::size_t password_checkbox = 0;
    std::size_t password_real = 0;
    std::size_t unauth_checkbox = 0;
    std::size_t server_name = 0;
    std::size_t autosave_name = 0;
    std::size_t autosave_count = 0;
    std::size_t port_number = 0;
    std::size_t autosave_interval = 0;
    // The path of the save picked in the hosting load picker, passed on as the configuration's
    // load fallback. It is empty when none was chosen or it was cleared.
    std::optional<std::string> fallback_save;
};

// A text field and the selector node clicked to give it the typing focus; the selector is hidden
// while its field has the focus.
struct TypingField {
    std::size_t typing = 0;
    std::size_t selector = 0;
};

bool ticked(const UiState& ui, std::size_t checkbox) {
    return ui.text(checkbox).has_value();
}

} // namespace

// Derives from HostNodes so that it can be passed to host_config_validate, which reads only those
// nodes.
struct HostServerUi::State : HostNodes {
    // The field the last validation highlighted, kept so that the next tick can remove that
    // highlight before checking again.
    std::optional<std::size_t> invalid_field;
    // Each listener holds its own clone of the sender, and tick drains the receiver.
    std::pair<Sender<HostEvent>, Receiver<HostEvent>> events = make_channel<HostEvent>();
    std::vector<TypingField> fields;

    std::size_t back = 0;
    std::size_t password_title = 0;
    std::size_t password_fake = 0;
    std::size_t load_name = 0;
    std::size_t invalid_config = 0;

    // The password field's index in `fields`, which follows from it being the second
    // register_field call in the constructor.
    static constexpr std::size_t kPasswordField = 1;

    // The position is the index the field takes in `fields`, and the FieldSelected event carries
    // it; for example, the third registration gets position 2.
    std::size_t register_field(UiState& ui, std::string_view typing, std::string_view selector) {
        const TypingField field{ui.index_of(typing), ui.index_of(selector)};
        const std::size_t position = fields.size();
        ui.add_click_listener(
            field.selector,
            removable_listener(events.first.clone(), HostEvent{HostEvent::FieldSelected{position}}));
        fields.push_back(field);
        return position;
    }

    void focus(UiState& ui, std::size_t position) {
        // Only the field at `position` types, and only its selector is hidden. A position past the
        // end turns typing off everywhere and shows every selector.
        for (std::size_t k = 0; k < fields.size(); ++k) {
            ui.set_typing(fields[k].typing, k == position);
            ui.set_shown(fields[k].selector, k != position);
        }
    }

    void toggle(UiState& ui, std::size_t checkbox) {
        // Unticking sets the text to none rather than to empty, because any present text, even an
        // empty one, counts as ticked.
        if (ticked(ui, checkbox))
            ui.set_text(checkbox, std::nullopt);
        else
            ui.set_text(checkbox, kTick);
    }
};

namespace {

// The screen's values as a configuration, or the first field that does not hold a valid value.
std::expected<server::GameServerConfig, std::size_t> host_config_validate(const HostNodes& s,
                                                                          const UiState& ui) {
    // The upper bound for parsed numbers. The interval is checked so that its product with the
    // unit also stays within this bound.
    constexpr std::uint64_t kU64 = std::numeric_limits<std::uint64_t>::max();
    server::GameServerConfig config;

    // The count may be left out, but a field whose text was erased holds an empty, invalid number.
    if (const auto& count = ui.text(s.autosave_count)) {
        // Fields are checked in this order: count, interval, autosave name, then port. When
        // several fields are invalid, the earliest in this order is the one reported.
        auto parsed = parse_unsigned(*count, kU64);
        if (!parsed) return std::unexpected(s.autosave_count);
        config.autosave_count = *parsed;
    }

    const auto& interval = ui.text(s.autosave_interval);
    // Unlike the count, the interval must have a text, so a missing one is invalid.
    if (!interval) return std::unexpected(s.autosave_interval);
    const auto count = parse_unsigned(*interval, kU64);
    const std::uint64_t unit = seconds_per(autosave_units());
    // Refusing count > max / unit keeps count * unit within 64 bits. For example, with 60 seconds
    // per unit, any count above 307445734561825860 is refused.
    if (!count || *count > kU64 / unit) return std::unexpected(s.autosave_interval);
    config.autosave_interval = server::Seconds{*count * unit};

    config.load_fallback = s.fallback_save;

    const auto& autosave_name = ui.text(s.autosave_name);
    if (!autosave_name) return std::unexpected(s.autosave_name);
    config.autosave_name = *autosave_name;

    // The password is used only while its checkbox is ticked; a ticked box with no text gives an
    // empty password.
    if (ticked(ui, s.password_checkbox))
        config.require_password = server::SecretText{ui.text(s.password_real).value_or("")};

    config.allow_unauthenticated_users = ticked(ui, s.unauth_checkbox);

    const auto& port = ui.text(s.port_number);
    if (!port) return std::unexpected(s.port_number);
    // The parse is bounded by 65535, so the cast below never narrows a larger number.
    const auto port_number = parse_unsigned(*port, std::numeric_limits<std::uint16_t>::max());
    if (!port_number) return std::unexpected(s.port_number);
    config.port_number = static_cast<std::uint16_t>(*port_number);

    // These settings are fixed for a hosted game and are not read from the screen.
    config.content_path = "";
    config.autosave_when_nobody_is_connected = true;
    config.pause_when_nobody_is_connected = false;
    config.admin_users = {};
    config.admin_password = std::nullopt;
    config.use_dev_infra = false;
    config.publishing =
        server::PublishingInfo{ui.text(s.server_name).value_or(""), server::SecretText{"TO DO"}, true};
    return config;
}

// Closes the hosting save picker when it is open, otherwise hides the screen. True when something was
// open.
bool close_screen(UiState& ui, std::size_t back) {
    {
        // The picker may be absent, and then only the screen is considered.
        auto hosting = hosting_load_picker();
        if (hosting.picker && hosting.picker->is_open(ui)) {
            hosting.picker->close(ui);
            return true;
        }
    }
    // Returns whether the screen was shown before hiding it, so closing an already closed screen
    // reports false.
    const bool was_shown = ui.is_shown(back);
    ui.set_shown(back, false);
    return was_shown;
}

} // namespace

HostServerUi::HostServerUi(UiState& ui, std::string default_server_name) : state_(std::make_unique<State>()) {
    State& s = *state_;
    // 1. The nodes.
    s.back = ui.index_of("host a game - back");
    const std::size_t close = ui.index_of("host a game - close");
    s.password_checkbox = ui.index_of("host a game - password enable checkbox");
    s.password_title = ui.index_of("host a game - password title");
    s.password_real = ui.index_of("host a game - password real typing");
    s.password_fake = ui.index_of("host a game - password fake");
    s.unauth_checkbox = ui.index_of("host a game - unauth enable checkbox");
    const std::size_t go = ui.index_of("host a game - go button");
    s.load_name = ui.index_of("host a game - load name");
    const std::size_t load_clear = ui.index_of("host a game - load clear");
    s.invalid_config = ui.index_of("host a game - invalid config");
    // No save is chosen at first, so the load name starts without text.
    ui.set_text(s.load_name, std::nullopt);

    // 2. The default name and the buttons.
    auto listen = [&](std::size_t node, HostEvent::Variant event) {
        // Each listener gets its own sender clone and always sends the same fixed event.
        ui.add_click_listener(node, removable_listener(s.events.first.clone(), HostEvent{event}));
    };
    s.server_name = ui.index_of("host a game - server name typing");
    ui.set_text(s.server_name, default_server_name);
    listen(close, HostEvent::CloseClicked{});
    listen(s.password_checkbox, HostEvent::PasswordCheckboxClicked{});
    listen(s.unauth_checkbox, HostEvent::UnauthCheckboxClicked{});
    listen(go, HostEvent::GoClicked{});
    listen(s.load_name, HostEvent::LoadNameClicked{});
    listen(load_clear, HostEvent::LoadClearClicked{});

    // 3. No password at first.
    ui.set_text(s.password_checkbox, std::nullopt);
    ui.set_shown(s.password_title, false);
    ui.set_shown(s.password_real, false);

    // 4. The typing fields, in the order their positions name them.
    s.register_field(ui, "host a game - server name typing", "host a game - server name typing selector");
    s.register_field(ui, "host a game - password real typing", "host a game - password typing selector");
    s.register_field(ui, "host a game - autosave name typing", "host a game - autosave name typing selector");
    s.register_field(ui, "host a game - autosave count typing",
                     "host a game - autosave count typing selector");
    s.register_field(ui, "host a game - port number typing", "host a game - port number typing selector");
    s.register_field(ui, "host a game - autosave interval - units typing",
                     "host a game - autosave interval - units typing selector");
    // Indices 2 to 5 follow the registration order above, as does kPasswordField. Reordering those
    // calls shifts them all.
    s.autosave_name = s.fields[2].typing;
    s.autosave_count = s.fields[3].typing;
    s.port_number = s.fields[4].typing;
    s.autosave_interval = s.fields[5].typing;

    // 5. The server name takes the typing.
    s.focus(ui, 0);
    // 6. The screen starts closed.
    close_screen(ui, s.back);
}

HostServerUi::~HostServerUi() = default;
HostServerUi::HostServerUi(HostServerUi&&) noexcept = default;
HostServerUi& HostServerUi::operator=(HostServerUi&&) noexcept = default;

std::optional<std::string> HostServerUi::tick(UiState& ui) {
    State& s = *state_;
    // Mirroring, picker handling and validation run only while the screen is shown, but events are
    // drained every tick.
    if (ui.is_shown(s.back)) {
        const auto& password = ui.text(s.password_real);
        if (password)
            ui.set_text(s.password_fake, std::string(password->size(), '*'));
        else
            ui.set_text(s.password_fake, std::nullopt);

        {
            auto hosting = hosting_load_picker();
            if (hosting.picker && hosting.picker->is_open(ui)) {
                // A choice is taken once; the picker is then closed, and the choice's name and
                // path are copied into the screen.
                if (auto chosen = hosting.picker->take_choice(ui)) {
                    hosting.picker->close(ui);
                    ui.set_text(s.load_name, chosen->display_name);
                    s.fallback_save = chosen->path.string();
                }
            }
        }

        // The old highlight is cleared first, so that only the field that is first invalid now
        // stays highlighted.
        if (s.invalid_field) {
            ui.set_tutorial_highlight(*s.invalid_field, false);
            s.invalid_field.reset();
        }
        if (auto checked = host_config_validate(s, ui); !checked) {
            ui.set_tutorial_highlight(checked.error(), true);
            s.invalid_field = checked.error();
        }
        // The invalid-configuration notice is shown exactly when a field is highlighted.
        ui.set_shown(s.invalid_config, s.invalid_field.has_value());
    }

    std::optional<server::GameServerConfig> host;
    // Events are handled in click order. If Go is clicked twice in one tick, a later valid
    // configuration replaces the earlier one.
    drain_messages(s.events.second, [&](HostEvent event) {
        std::visit(
            [&]<class T>(const T& e) {
                if constexpr (std::is_same_v<T, HostEvent::CloseClicked>) {
                    close_screen(ui, s.back);
                } else if constexpr (std::is_same_v<T, HostEvent::PasswordCheckboxClicked>) {
                    s.toggle(ui, s.password_checkbox);
                    const bool on = ticked(ui, s.password_checkbox);
                    ui.set_shown(s.password_title, on);
                    ui.set_shown(s.password_real, on);
                    // Ticking also moves the typing focus to the password field. Unticking leaves
                    // the focus where it is, even when it is on the now-hidden field.
                    if (on) s.focus(ui, State::kPasswordField);
                } else if constexpr (std::is_same_v<T, HostEvent::UnauthCheckboxClicked>) {
                    s.toggle(ui, s.unauth_checkbox);
                } else if constexpr (std::is_same_v<T, HostEvent::FieldSelected>) {
                    // A position outside the registered fields is ignored.
                    if (e.position < s.fields.size()) s.focus(ui, e.position);
                } else if constexpr (std::is_same_v<T, HostEvent::GoClicked>) {
                    // Go validates again, so it sees the fields as they are at this point in the
                    // drain, after any earlier events in the same tick. Invalid fields produce no
                    // result.
                    if (auto checked = host_config_validate(s, ui)) host = std::move(*checked);
                } else if constexpr (std::is_same_v<T, HostEvent::LoadNameClicked>) {
                    auto hosting = hosting_load_picker();
                    if (hosting.picker) hosting.picker->open(ui);
                } else if constexpr (std::is_same_v<T, HostEvent::LoadClearClicked>) {
                    ui.set_text(s.load_name, std::nullopt);
                    // Clearing removes both the shown name and the fallback path, so the next
                    // configuration has no load fallback.
                    s.fallback_save.reset();
                }
            },
            event.value);
    });
    if (!host) return std::nullopt;
    // The result is present only after a valid Go click, and the configuration is returned encoded
    // as text.
    return server::encode_game_server_config(*host);
}

// True when either the picker or the screen was open and has now been closed.
bool HostServerUi::close_topmost(UiState& ui) {
    return close_screen(ui, state_->back);
}

} // namespace quarvane::online_menus
