#include "core/online_menus/host_server_ui.h"

namespace quarvane::online_menus {

struct HostServerUi::State {};

HostServerUi::HostServerUi(UiState&, std::string) : state_(std::make_unique<State>()) {}
HostServerUi::~HostServerUi() = default;
HostServerUi::HostServerUi(HostServerUi&&) noexcept = default;
HostServerUi& HostServerUi::operator=(HostServerUi&&) noexcept = default;

std::optional<std::string> HostServerUi::tick(UiState&) {
    return std::nullopt;
}

bool HostServerUi::close_topmost(UiState&) {
    return false;
}

} // namespace quarvane::online_menus
