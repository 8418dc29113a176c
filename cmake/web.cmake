# The browser build's dependencies: the static SDL2 family, FreeType and libcrypto that
# scripts/build-web-deps builds into KELVARO_WEB_PREFIX, as the targets the native build finds.
set(KELVARO_WEB_PREFIX "" CACHE PATH "the prefix the browser build's libraries were installed into")
set(KELVARO_WEB_ASSETS "" CACHE PATH "the built assets to bundle (a native build's assets folder)")
if(NOT EXISTS "${KELVARO_WEB_PREFIX}/lib/libSDL2.a")
  message(FATAL_ERROR "KELVARO_WEB_PREFIX must name the prefix scripts/build-web-deps printed")
endif()
# The prefix's headers go first, before emscripten's own old SDL headers.
set(CMAKE_NO_SYSTEM_FROM_IMPORTED ON)

function(kelvaro_web_library target file)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${KELVARO_WEB_PREFIX}/lib/${file}"
    INTERFACE_INCLUDE_DIRECTORIES "${KELVARO_WEB_PREFIX}/include/SDL2;${KELVARO_WEB_PREFIX}/include")
endfunction()
kelvaro_web_library(SDL2::SDL2 libSDL2.a)
kelvaro_web_library(kelvaro_web_freetype libfreetype.a)
kelvaro_web_library(PkgConfig::SDL2_TTF libSDL2_ttf.a)
kelvaro_web_library(PkgConfig::SDL2_IMAGE libSDL2_image.a)
kelvaro_web_library(PkgConfig::SDL2_MIXER libSDL2_mixer.a)
kelvaro_web_library(OpenSSL::Crypto libcrypto.a)
set_property(TARGET PkgConfig::SDL2_TTF APPEND PROPERTY INTERFACE_LINK_LIBRARIES kelvaro_web_freetype SDL2::SDL2)
foreach(t PkgConfig::SDL2_IMAGE PkgConfig::SDL2_MIXER)
  set_property(TARGET ${t} APPEND PROPERTY INTERFACE_LINK_LIBRARIES SDL2::SDL2)
endforeach()
# nlohmann/json is header-only: Debian's copy, alone in a folder, so no other host header is seen.
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/host-include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/host-include")
# libc++ 13 has no floating-point to_chars and from_chars; the game's code calls them as standard.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/web_charconv.h")
