# Dependencies from the machine's own packages (installed by scripts/install-deps).
# Every dependency is reached through one target named Nivra::<name> or the
# package's own imported target.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(nlohmann_json 3.10 REQUIRED)
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)

# nivra_pkg(<name> <pkg-config module>)
function(nivra_pkg name module)
  pkg_check_modules(_nivra_${name} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  add_library(Nivra::${name} ALIAS PkgConfig::_nivra_${name})
endfunction()

nivra_pkg(lame lame)
nivra_pkg(sentencepiece sentencepiece)
nivra_pkg(openblas openblas)
nivra_pkg(lapacke lapacke)
nivra_pkg(kissfft kissfft-float)
nivra_pkg(webrtc_apm webrtc-audio-processing)
nivra_pkg(speexdsp speexdsp)

# nivra_lib(<name> <header> <library>): a library that ships no pkg-config file.
function(nivra_lib name header library)
  find_path(_nivra_${name}_inc ${header} REQUIRED)
  find_library(_nivra_${name}_lib ${library} REQUIRED)
  add_library(Nivra::${name} UNKNOWN IMPORTED GLOBAL)
  set_target_properties(Nivra::${name} PROPERTIES
    IMPORTED_LOCATION ${_nivra_${name}_lib}
    INTERFACE_INCLUDE_DIRECTORIES ${_nivra_${name}_inc})
endfunction()

nivra_lib(resample libresample.h resample)
# The word-piece processor alone (the trainer library defines its flags again). It and
# OpenFST both export a "help" flag, of different types, and the library loaded first
# owns it for the whole process: were it OpenFST, the processor would build its flag
# object over OpenFST's one-byte flag. So every program that links the processor loads
# it ahead of the libraries it links.
nivra_lib(sentencepiece_processor sentencepiece_processor.h sentencepiece)
set_property(TARGET Nivra::sentencepiece_processor APPEND PROPERTY INTERFACE_LINK_OPTIONS
  "SHELL:-Wl,--push-state,--no-as-needed ${_nivra_sentencepiece_processor_lib} -Wl,--pop-state")
nivra_lib(fst fst/fst.h fst)
target_link_libraries(Nivra::fst INTERFACE ${CMAKE_DL_LIBS})
nivra_lib(fstfar fst/extensions/far/far.h fstfar)
target_link_libraries(Nivra::fstfar INTERFACE Nivra::fst)

# Dependencies unpacked or built into .deps/ by scripts/install-deps.
include(DepsPrivate OPTIONAL)
