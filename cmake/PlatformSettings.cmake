# The platform the shell talks to. One place for all three values; every
# other address (the panel, the sign-on calls, the permission set) is derived.
set(KV_PLATFORM_ORIGIN "https://app.kolva.example" CACHE STRING "The platform's https origin")
set(KV_SIBLING_APP_ORIGIN "https://studio.kolva.example" CACHE STRING "The sibling application's https origin")
set(KV_PLATFORM_DOMAIN "kolva.example" CACHE STRING "The platform's domain")

set(KV_SETTINGS_DIR ${CMAKE_BINARY_DIR}/generated/settings)
configure_file(${CMAKE_CURRENT_LIST_DIR}/platform_settings.hpp.in
               ${KV_SETTINGS_DIR}/kv/platform_settings.hpp @ONLY)
add_library(kv_platform_settings INTERFACE)
target_include_directories(kv_platform_settings INTERFACE ${KV_SETTINGS_DIR})
