# MORVANTIDE_SANITIZE=ON builds everything (app, libraries, demo service, tests) with
# AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer. Use its own build folder
# (the `asan` preset: build-asan) and run the suite with `scripts/test.sh --sanitize`.
option(MORVANTIDE_SANITIZE "Build with -fsanitize=address,undefined" OFF)
if(MORVANTIDE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
