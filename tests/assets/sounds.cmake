# The built sounds against the game's list, and the sound tool's own rules.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME sounds_test
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sounds_test.py ${KELVARO_ASSET_OUT})
add_test(NAME sound_tool_test
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/sound_tool_test.py
          ${CMAKE_SOURCE_DIR}/tools/sound)
