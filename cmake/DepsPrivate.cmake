# Dependencies that scripts/install-deps unpacks or builds into .deps/ (a link to
# a per-user cache) and installs from package-lock.json into node_modules/.
set(NIVRA_DEPS_DIR ${CMAKE_SOURCE_DIR}/.deps)
set(NIVRA_NODE_MODULES ${CMAKE_SOURCE_DIR}/node_modules)

# nivra_deps_require(<path>...): stops the configure when install-deps has not run.
function(nivra_deps_require)
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: run scripts/install-deps")
    endif()
  endforeach()
endfunction()

# miniaudio is a single header. Exactly one source file of each module defines
# MINIAUDIO_IMPLEMENTATION before including it; its backends are loaded with dl.
set(_nivra_miniaudio_inc ${NIVRA_DEPS_DIR}/miniaudio/usr/include)
nivra_deps_require(${_nivra_miniaudio_inc}/miniaudio.h)
add_library(Nivra::miniaudio INTERFACE IMPORTED GLOBAL)
set_target_properties(Nivra::miniaudio PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${_nivra_miniaudio_inc}
  INTERFACE_LINK_LIBRARIES "Threads::Threads;m;${CMAKE_DL_LIBS}")

# ONNX Runtime: the C API headers of one release, the library of a later one,
# which keeps serving the older API versions through OrtGetApiBase.
set(_nivra_ort_inc ${NIVRA_DEPS_DIR}/onnxruntime/usr/include/onnxruntime)
file(GLOB _nivra_ort_lib
  ${NIVRA_NODE_MODULES}/onnxruntime-node/bin/napi-v*/linux/x64/libonnxruntime.so.1)
if(NOT _nivra_ort_lib)
  message(FATAL_ERROR "libonnxruntime.so.1 of onnxruntime-node is missing from "
    "${NIVRA_NODE_MODULES}: run scripts/install-deps")
endif()
list(GET _nivra_ort_lib 0 _nivra_ort_lib)
nivra_deps_require(${_nivra_ort_inc}/onnxruntime_c_api.h)
# The library's directory goes into the build tree's RPATH of everything that
# links it, as for any imported shared library with a full path.
add_library(Nivra::onnxruntime SHARED IMPORTED GLOBAL)
set_target_properties(Nivra::onnxruntime PROPERTIES
  IMPORTED_LOCATION ${_nivra_ort_lib}
  IMPORTED_SONAME libonnxruntime.so.1
  INTERFACE_INCLUDE_DIRECTORIES ${_nivra_ort_inc})

# KenLM: two static libraries. Its headers test KENLM_MAX_ORDER, which must be
# the order the libraries were built with, so it is read from the install record.
set(_nivra_kenlm_dir ${NIVRA_DEPS_DIR}/kenlm)
nivra_deps_require(${_nivra_kenlm_dir}/.installed
  ${_nivra_kenlm_dir}/lib/libkenlm.a ${_nivra_kenlm_dir}/lib/libkenlm_util.a
  ${_nivra_kenlm_dir}/include/kenlm/lm/model.hh)
file(STRINGS ${_nivra_kenlm_dir}/.installed _nivra_kenlm_order REGEX "^max_order=")
string(REPLACE "max_order=" "" _nivra_kenlm_order "${_nivra_kenlm_order}")
if(NOT _nivra_kenlm_order MATCHES "^[0-9]+$")
  message(FATAL_ERROR "${_nivra_kenlm_dir}/.installed records no max order: run scripts/install-deps")
endif()
find_package(ZLIB REQUIRED)
find_package(BZip2 REQUIRED)
find_package(LibLZMA REQUIRED)
add_library(Nivra::kenlm_util STATIC IMPORTED GLOBAL)
set_target_properties(Nivra::kenlm_util PROPERTIES
  IMPORTED_LOCATION ${_nivra_kenlm_dir}/lib/libkenlm_util.a
  INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;BZip2::BZip2;LibLZMA::LibLZMA;Threads::Threads")
add_library(Nivra::kenlm STATIC IMPORTED GLOBAL)
set_target_properties(Nivra::kenlm PROPERTIES
  IMPORTED_LOCATION ${_nivra_kenlm_dir}/lib/libkenlm.a
  INTERFACE_INCLUDE_DIRECTORIES ${_nivra_kenlm_dir}/include/kenlm
  INTERFACE_COMPILE_DEFINITIONS KENLM_MAX_ORDER=${_nivra_kenlm_order}
  INTERFACE_LINK_LIBRARIES Nivra::kenlm_util)

# Node-API and its C++ wrapper. Addons are MODULE libraries: the napi_* symbols
# stay undefined and are resolved from the host process when it loads them.
# The wrapper's errors are C++ exceptions, the way the addons report failures.
set(_nivra_napi_inc /usr/include/node)
set(_nivra_addon_api_inc ${NIVRA_NODE_MODULES}/node-addon-api)
nivra_deps_require(${_nivra_napi_inc}/node_api.h ${_nivra_addon_api_inc}/napi.h)
add_library(Nivra::node_api INTERFACE IMPORTED GLOBAL)
set_target_properties(Nivra::node_api PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES "${_nivra_napi_inc};${_nivra_addon_api_inc}"
  INTERFACE_COMPILE_DEFINITIONS "NAPI_VERSION=8;NODE_ADDON_API_DISABLE_DEPRECATED;NODE_ADDON_API_CPP_EXCEPTIONS")
