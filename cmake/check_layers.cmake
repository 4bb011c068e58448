# The layering as a check: every library links the repository root as its
# include folder, so an include of a higher layer would compile; this script
# fails on one. Run as a test (tests/CMakeLists.txt) with
#   cmake -DSOURCE_DIR=<repository> -P cmake/check_layers.cmake
# Each folder's sources may include the project folders of its row and the
# outside libraries of its row, nothing else; a folder without a row is not
# checked. The rows follow the layering platform -> core -> input ->
# gfx / world -> render -> console -> app.
cmake_minimum_required(VERSION 3.16)

# folder: the project folders it may include.
set(layer_platform platform)
set(layer_core     core platform)
set(layer_input    input core platform)
set(layer_gfx      gfx core platform)
set(layer_world    world core platform)
set(layer_render   render gfx world input core platform)
set(layer_console  console render gfx world input core platform)
set(layer_net      net core platform)
set(layer_audio    audio core platform)
set(layer_app      app net audio console render gfx world input core platform)
# Benchmarks measure the game's own code and keep their helpers in bench/;
# nothing of tests/ (nor tests of bench/).
set(layer_bench    bench app net audio console render gfx world input core platform)

# Headers of pure arithmetic with no state and no includes of the project's
# own, which every folder may use whatever its layer (like the matrix
# toolkit): the byte codec and FNV-1a hash the journal shares with core/.
set(shared_headers core/byte_codec.h)

# Outside libraries, each by the patterns of its headers, and the folders
# that may include it (the one place each library is wrapped).
set(library_names SDL GL shader_tools fonts Bullet JSON stb ENet OpenAL)
set(library_SDL_headers "^SDL[_.]" "^SDL2/")
set(library_SDL_folders platform bench)
set(library_GL_headers "^epoxy/" "^GL/" "^GLES")
set(library_GL_folders gfx)
set(library_shader_tools_headers "^glslang/" "^spirv_cross/" "^SPIRV/")
set(library_shader_tools_folders gfx)
set(library_fonts_headers "^ft2build\\.h$" "^freetype/" "^fontconfig/")
set(library_fonts_folders gfx)
set(library_Bullet_headers "^bt[A-Za-z]*\\.h$" "^LinearMath/" "^BulletCollision/" "^BulletDynamics/")
set(library_Bullet_folders world render bench)
set(library_JSON_headers "^nlohmann/")
set(library_JSON_folders world)
set(library_stb_headers "^stb_")
set(library_stb_folders app)
set(library_ENet_headers "^enet/")
set(library_ENet_folders net)
set(library_OpenAL_headers "^AL/")
set(library_OpenAL_folders audio)

set(project_folders platform core input gfx world render console net audio app bench tests)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers: give -DSOURCE_DIR=<repository>")
endif()

set(faults "")
set(checked 0)
foreach(folder platform core input gfx world render console net audio app bench)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  foreach(source ${sources})
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
    file(RELATIVE_PATH shown ${SOURCE_DIR} ${source})
    foreach(line ${lines})
      if(NOT line MATCHES "#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"]")
        continue()
      endif()
      set(quote "${CMAKE_MATCH_1}")
      set(header "${CMAKE_MATCH_2}")
      # A project header: its first folder, past any "../".
      string(REGEX REPLACE "^(\\.\\./)+" "" inside "${header}")
      if(quote STREQUAL "\"" AND inside MATCHES "^([A-Za-z_]+)/")
        set(top "${CMAKE_MATCH_1}")
        if(top IN_LIST project_folders AND NOT top IN_LIST layer_${folder} AND NOT inside IN_LIST shared_headers)
          string(JOIN ", " allowed ${layer_${folder}})
          list(APPEND faults "${shown}: includes ${header}, but ${folder}/ may include only ${allowed}")
        endif()
        continue()
      endif()
      foreach(library ${library_names})
        foreach(pattern ${library_${library}_headers})
          if(inside MATCHES "${pattern}" AND NOT folder IN_LIST library_${library}_folders)
            string(JOIN ", " allowed ${library_${library}_folders})
            list(APPEND faults "${shown}: includes ${header} (${library}), which only ${allowed} may include")
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(checked EQUAL 0)
  message(FATAL_ERROR "check_layers: no sources under ${SOURCE_DIR}")
endif()
if(faults)
  list(LENGTH faults count)
  string(REPLACE ";" "\n  " shown_faults "${faults}")
  message(FATAL_ERROR "check_layers: ${count} include(s) against the layering:\n  ${shown_faults}")
endif()
message(STATUS "check_layers: ${checked} files keep to the layering")
