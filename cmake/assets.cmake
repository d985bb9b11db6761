# Every file under assets/ is compiled into the programs and looked up by its name ("assets/style.css").
file(GLOB_RECURSE SF_ASSET_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/*)
set(SF_ASSETS_SOURCE ${CMAKE_BINARY_DIR}/generated/assets_data.cpp)
add_custom_command(
  OUTPUT ${SF_ASSETS_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DOUT=${SF_ASSETS_SOURCE}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
  DEPENDS ${SF_ASSET_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_assets.cmake
  COMMENT "Embedding assets"
  VERBATIM)
