# qvx_headers(TARGET FOLDER): TARGET and what links it include the headers of
# FOLDER (a top folder of the tree) as "FOLDER/Name.h", and no other folder's:
# each library's include directory holds only a link to its own folder, so a
# header of a library a target does not link is not found. Where the headers
# are seen from leaves no trace in the programs.
function(qvx_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  set(scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} ${scope} -ffile-prefix-map=${root}/=)
  endif()
endfunction()
