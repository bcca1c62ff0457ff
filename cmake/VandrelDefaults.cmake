# Compiler settings shared by every target of the project.
#
# The model's arithmetic is single precision and must come out bit for bit
# as written, so nothing may reassociate or fuse floating-point operations:
# -ffp-contract=off stops the compiler from turning a*b+c into an FMA, and
# -ffast-math (or anything implying it) is never used.
#
# Warnings are errors only in the developer presets
# (VANDREL_WARNINGS_AS_ERRORS): a user's plain build on a newer compiler
# must not fail on a warning that compiler has newly learnt.
function(vandrel_target_defaults target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE
      -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
      -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
      -Wno-missing-field-initializers)
    # Public: the generators' fast paths are inline in the headers, so a
    # program built on the installed libraries must compile them the same way.
    target_compile_options(${target} PUBLIC -ffp-contract=off -fno-fast-math)
    if(VANDREL_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
  if(NOT CMAKE_CXX_FLAGS MATCHES "sanitize")
    # The sanitizers' instrumentation makes GCC's null-dereference analysis
    # report paths that cannot happen; the release build keeps the check.
    target_compile_options(${target} PRIVATE -Wnull-dereference)
  elseif(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Likewise its maybe-uninitialized analysis inside libstdc++ (std::regex,
    # std::function); the release build keeps that check too.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 reports a false -Wrestrict inside std::string's operator+ at -O3
    # (a known compiler bug); it fires on plain string concatenation.
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
endfunction()
