# A short program's time is mostly the start of its process: a program linked
# whole (C library and C++ runtime, as a position-independent executable, so it
# keeps address randomisation) maps no shared object and binds no symbol at
# every start. The Windows build links everything statically anyway (the
# toolchain file). Only for programs that use no name service of the C library
# (user or host look-ups), which a whole link cannot load.
function(qvx_link_runtime_statically target)
  if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${target} PRIVATE -static-pie)
  endif()
endfunction()
