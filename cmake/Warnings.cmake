# Warnings everywhere; warnings are errors when CI is set in the environment.
add_compile_options(-Wall -Wextra -Wpedantic)
if(DEFINED ENV{CI})
  add_compile_options(-Werror)
endif()
