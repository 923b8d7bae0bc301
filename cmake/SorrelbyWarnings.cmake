# Strict warnings for the project's own targets. They are errors only when asked
# for (CI and scripts/test.sh do): a packager's compiler or flags may warn where
# ours do not, and that must not break their build.
option(SORRELBY_WERROR "Treat compiler warnings as errors" OFF)

function(sorrelby_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    $<$<BOOL:${SORRELBY_WERROR}>:-Werror>)
endfunction()
