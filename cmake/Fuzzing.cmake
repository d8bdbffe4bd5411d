# MORVANTIDE_FUZZ=ON builds the libFuzzer targets under fuzz/ (clang only, its own build folder:
# the `fuzz` preset, build-fuzz). Every object is compiled with coverage for the fuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report of theirs stops the run.
option(MORVANTIDE_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(MORVANTIDE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "MORVANTIDE_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  if(MORVANTIDE_SANITIZE)
    message(FATAL_ERROR "MORVANTIDE_FUZZ already sanitizes; leave MORVANTIDE_SANITIZE off")
  endif()
  # UBSan's `function` check (the type of indirect calls) makes clang 14 fail on coroutine
  # code ("Cannot represent a difference across sections"); every other check stays on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
                      -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize=function)
endif()
