# Compiler and linker flags of every build.
option(KV_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# The race detector's build takes only the threaded libraries that do not
# link the web engine (see KV_SUBDIRS in the top-level CMakeLists.txt).
option(KV_TSAN "Build the threaded libraries, without the web engine, with ThreadSanitizer" OFF)
if(KV_TSAN AND KV_SANITIZE)
  message(FATAL_ERROR "KV_TSAN and KV_SANITIZE need build directories of their own")
endif()
add_compile_options(-Wall -Wextra)

# Hardening, in every build: the shell talks to the network and starts the
# installers it receives. Stack canaries in functions that hold arrays or
# locals whose address is taken; position-independent executables, so that
# the whole address space is randomized; relocations bound at load and then
# made read-only (full RELRO: -z relro with -z now).
add_compile_options(-fstack-protector-strong)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
add_link_options(LINKER:-z,relro LINKER:-z,now)

if(KV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(KV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The standard library checks its own preconditions too: indices, access
  # to empty containers, iterator ranges.
  add_compile_definitions(_GLIBCXX_ASSERTIONS)
else()
  # Bounds-checked string and memory functions wherever the compiler knows a
  # buffer's size, also when it is known only at run time (level 3). This
  # needs the optimizer, so only the optimized configurations get it (the
  # sanitizer build checks those calls itself).
  set(kv_optimized $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  add_compile_options($<${kv_optimized}:-U_FORTIFY_SOURCE> $<${kv_optimized}:-D_FORTIFY_SOURCE=3>)
endif()
