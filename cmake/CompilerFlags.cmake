# Flags shared by every target. The codec's floating-point results must be the
# same on every machine, so contraction into fused multiply-adds is switched off
# and every option that lets the compiler reassociate or approximate is refused.
# WATCHOUT: the stream bytes depend on this; the predictor tests fail if it slips.

foreach(flags_var CMAKE_CXX_FLAGS CMAKE_C_FLAGS CMAKE_CXX_FLAGS_RELEASE CMAKE_CXX_FLAGS_RELWITHDEBINFO
                  CMAKE_CXX_FLAGS_DEBUG CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS)
  foreach(forbidden -ffast-math -Ofast -funsafe-math-optimizations -fassociative-math
                    -freciprocal-math -ffp-contract=fast -march=native)
    string(FIND " ${${flags_var}} " " ${forbidden}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${forbidden} in ${flags_var} would change the codec's arithmetic")
    endif()
  endforeach()
endforeach()

add_compile_options(-ffp-contract=off -fno-fast-math)
# Emscripten calls its target x86 too, but WebAssembly has no SSE: it runs
# the portable kernels, whose doubles round exactly as SSE2's do.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$" AND NOT EMSCRIPTEN)
  add_compile_options(-msse2 -mfpmath=sse)
endif()

if(RUVO_SANITIZE)
  # The vptr check needs type information, which the library (built without
  # RTTI) does not emit for its classes with virtual functions.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(RUVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings as errors and no exceptions for the library's own code.
function(ruvo_library_flags target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
endfunction()

function(ruvo_tool_flags target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Werror)
endfunction()
