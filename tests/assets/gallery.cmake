# kelvaro --gallery draws a contact sheet for every built picture and lists every sound.
add_test(NAME gallery_covers_every_picture_and_sound
  COMMAND ${CMAKE_COMMAND} -DKELVARO=$<TARGET_FILE:kelvaro> -DASSETS=${KELVARO_ASSET_OUT}
          -DOUT=${CMAKE_CURRENT_BINARY_DIR}/gallery -P ${CMAKE_CURRENT_SOURCE_DIR}/scripts/check_gallery.cmake)
set_tests_properties(gallery_covers_every_picture_and_sound PROPERTIES
  ENVIRONMENT "SDL_AUDIODRIVER=dummy;SDL_VIDEODRIVER=dummy")
