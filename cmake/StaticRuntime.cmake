# A short program's time is mostly the start of its process: the C++ runtime
# linked in rather than loaded and relocated at every start. The Windows build
# links everything statically anyway (the toolchain file).
function(qvx_link_runtime_statically target)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
endfunction()
