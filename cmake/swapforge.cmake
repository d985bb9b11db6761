# Compiler settings and the helper that turns one source folder into one static library.

add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
  # One exe, no DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(SWAPFORGE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(SWAPFORGE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Header-only libraries come from Debian's packages. The MinGW toolchain must not see /usr/include as a
# whole (it would mix Linux system headers into Windows builds), so each package's folder is linked
# into a private include folder.
set(SF_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty/include)
file(MAKE_DIRECTORY ${SF_THIRDPARTY_INCLUDE})
foreach(pair "nlohmann=/usr/include/nlohmann" "kainjow=/usr/include/kainjow" "stb=/usr/include/stb")
  string(REPLACE "=" ";" kv ${pair})
  list(GET kv 0 name)
  list(GET kv 1 target)
  if(NOT EXISTS ${target})
    message(FATAL_ERROR "${target} is missing: run scripts/setup")
  endif()
  if(NOT EXISTS ${SF_THIRDPARTY_INCLUDE}/${name})
    file(CREATE_LINK ${target} ${SF_THIRDPARTY_INCLUDE}/${name} SYMBOLIC)
  endif()
endforeach()
add_library(sf_thirdparty INTERFACE)
target_include_directories(sf_thirdparty SYSTEM INTERFACE ${SF_THIRDPARTY_INCLUDE})

# A clean Windows has no zlib1.dll: link the static archive, not the import library.
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
  # A build folder configured before this choice still caches the import library.
  foreach(var ZLIB_LIBRARY ZLIB_LIBRARY_RELEASE ZLIB_LIBRARY_DEBUG)
    if("${${var}}" MATCHES "\\.dll\\.a$")
      unset(${var} CACHE)
    endif()
  endforeach()
endif()
find_package(ZLIB REQUIRED)

# sf_module(NAME FOLDER [FLAVOURED] [PUBLIC target...] [PRIVATE target...]): a static library from every
# .cpp in src/FOLDER; FLAVOURED adds the platform's own subfolder (posix/ or win32/). PUBLIC lists what the
# folder's headers need, PRIVATE what only its sources use. Headers are included as "folder/name.h" from
# src/; scripts/check-layers keeps those includes pointing downwards.
function(sf_module name dir)
  cmake_parse_arguments(M "FLAVOURED" "" "PUBLIC;PRIVATE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/*.cpp)
  if(M_FLAVOURED)
    if(WIN32)
      file(GLOB p CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/win32/*.cpp)
    else()
      file(GLOB p CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${dir}/posix/*.cpp)
    endif()
    list(APPEND sources ${p})
  endif()
  if(NOT sources)
    return()  # a folder whose sources do not exist yet
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_PUBLIC} PRIVATE ${M_PRIVATE})
endfunction()
