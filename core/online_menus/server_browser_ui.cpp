#include "core/online_menus/server_browser_ui.h"

namespace quarvane::online_menus {

struct ServerBrowserUi::State {};

ServerBrowserUi::ServerBrowserUi(UiState&, std::string, bool, std::filesystem::path)
    : state_(std::make_unique<State>()) {}
ServerBrowserUi::~ServerBrowserUi() = default;
ServerBrowserUi::ServerBrowserUi(ServerBrowserUi&&) noexcept = default;
ServerBrowserUi& ServerBrowserUi::operator=(ServerBrowserUi&&) noexcept = default;

std::optional<Uuid> ServerBrowserUi::tick(UiState&, const std::filesystem::path&,
                                          std::chrono::steady_clock::time_point) {
    return std::nullopt;
}

bool ServerBrowserUi::close_topmost(UiState&) {
    return false;
}

} // namespace quarvane::online_menus
