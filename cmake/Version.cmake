# The one version of every program and package, taken from project(VERSION):
# QVX_VERSION_TEXT is its displayed form ("1.00" for 1.0: the minor number in
# two digits), QVX_VERSION_NUMBERS the four numbers of the Windows version
# records. Writes them into qvx/Version.h below the build tree; the targets
# that show the version (and the Windows resources) link qvx_version for it.
if(PROJECT_VERSION_MINOR LESS 10)
  set(QVX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.0${PROJECT_VERSION_MINOR}")
else()
  set(QVX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}")
endif()
set(version_parts ${PROJECT_VERSION_MAJOR} ${PROJECT_VERSION_MINOR} ${PROJECT_VERSION_PATCH} ${PROJECT_VERSION_TWEAK})
list(TRANSFORM version_parts REPLACE "^$" "0")
list(JOIN version_parts "," QVX_VERSION_NUMBERS)
list(JOIN version_parts "." QVX_VERSION_NUMBERS_DOTTED)

set(QVX_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${QVX_GENERATED_DIR}/qvx/Version.h @ONLY)
add_library(qvx_version INTERFACE)
target_include_directories(qvx_version INTERFACE ${QVX_GENERATED_DIR})
