# The tests' Ed25519 signer as a library of its own, for the account service double and for the fuzz
# targets, which are built without the tests too. Whichever folder comes first defines it.
if(NOT TARGET ed25519_signer)
    pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
    add_library(ed25519_signer STATIC ${CMAKE_CURRENT_LIST_DIR}/ed25519_signer.cpp)
    target_include_directories(ed25519_signer PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(ed25519_signer PUBLIC PkgConfig::GNUTLS)
endif()
