# A header-only library of the host's /usr/include for the cross build. Its
# package's config lives outside the target's find root and would put the
# host's whole /usr/include on the include path, so the target gets a folder
# that holds only that library's headers (`folder`, found by `probe`).
function(qvx_host_header_library target alias probe folder)
  find_path(QVX_HEADERS_${target} ${probe} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}-include)
  file(MAKE_DIRECTORY ${include})
  if(NOT EXISTS ${include}/${folder})
    file(CREATE_LINK ${QVX_HEADERS_${target}}/${folder} ${include}/${folder} SYMBOLIC COPY_ON_ERROR)
  endif()
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${include})
  add_library(${alias} ALIAS ${target})
endfunction()
