# The tiers of the core's folders, lowest first; folders on one line share a tier. A folder may
# include and link only folders of lower tiers (and itself). docs/architecture.md explains the order;
# tests/architecture checks it. A new folder of core/ gets its line here before it can pass.
set(QUARVANE_TIERS
    "base"
    "protos net"
    "transit utilities"
    "econ"
    "sim"
    "front_state"
    "saves"
    "online"
    "multiplayer"
    "server client"
    "ui world_view audio"
    "menus"
    "online_menus game_control"
    "flat")

# Sets quarvane_tier_<folder> to the tier number of every folder named above.
macro(quarvane_load_tiers)
    set(_quarvane_tier 0)
    foreach(_quarvane_level IN LISTS QUARVANE_TIERS)
        string(REPLACE " " ";" _quarvane_folders "${_quarvane_level}")
        foreach(_quarvane_folder IN LISTS _quarvane_folders)
            set(quarvane_tier_${_quarvane_folder} ${_quarvane_tier})
        endforeach()
        math(EXPR _quarvane_tier "${_quarvane_tier} + 1")
    endforeach()
endmacro()

# Folders whose code is still split between two namespaces, while they are being brought to one; the
# namespace check passes over them. Empty this list, never add to it.
set(QUARVANE_NAMESPACE_SPLIT_PENDING)
