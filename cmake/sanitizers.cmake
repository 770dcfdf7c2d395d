# Sanitizer builds.
#
# LOMVAR_SANITIZE names the sanitizers that every target of the build is compiled and linked
# with, as -fsanitize takes them: "address,undefined" or "thread" (ThreadSanitizer cannot be
# combined with AddressSanitizer). Empty, the default, builds without any. A finding aborts the
# process that made it (-fno-sanitize-recover=all), so a test that trips one fails.
#
# With LOMVAR_FUZZ (an option of the top-level CMakeLists.txt, which adds the fuzz targets) every
# target is also instrumented for clang's libFuzzer, so that the core library reports coverage to
# the fuzz targets, which link the fuzzer itself.

set(LOMVAR_SANITIZE "" CACHE STRING "Sanitizers to build with: address,undefined or thread")
set_property(CACHE LOMVAR_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

if(LOMVAR_SANITIZE)
  string(REPLACE "," ";" _lomvar_sanitizers "${LOMVAR_SANITIZE}")
  foreach(_s IN LISTS _lomvar_sanitizers)
    if(NOT _s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "LOMVAR_SANITIZE: unknown sanitizer '${_s}'")
    endif()
  endforeach()
  if("thread" IN_LIST _lomvar_sanitizers AND "address" IN_LIST _lomvar_sanitizers)
    message(FATAL_ERROR "LOMVAR_SANITIZE: thread and address cannot be combined")
  endif()
  set(_lomvar_sanitize_flags
    -fsanitize=${LOMVAR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  if("undefined" IN_LIST _lomvar_sanitizers)
    # The vptr check first probes that an object's memory is readable by writing it into a
    # pipe; while the process has no free descriptor the probe fails and every polymorphic
    # object reads as invalid, which the accept-retry test brings about on purpose. The service
    # defines no class hierarchy of its own for the check to guard.
    list(APPEND _lomvar_sanitize_flags -fno-sanitize=vptr)
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 15)
      # clang 14 cannot emit the function-type check's prologue data for the split parts of a
      # coroutine ("Cannot represent a difference across sections"); GCC has no such check.
      list(APPEND _lomvar_sanitize_flags -fno-sanitize=function)
    endif()
  endif()
  add_compile_options(${_lomvar_sanitize_flags})
  add_link_options(${_lomvar_sanitize_flags})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's sanitizer instrumentation defeats its flow analysis: std::function inside std::regex
    # and Beast's parser then draw -Wmaybe-uninitialized warnings that no plain build shows.
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  if("thread" IN_LIST _lomvar_sanitizers)
    # Asio brackets each handler it runs with std::atomic_thread_fence, which ThreadSanitizer
    # does not model (GCC warns, -Wtsan). The handoff between threads that matters goes through
    # Asio's mutex-guarded queues, which it does model, so the fences are left out: TSan sees
    # the same program either way.
    add_compile_definitions(BOOST_ASIO_DISABLE_FENCED_BLOCK)
  endif()
  message(STATUS "Sanitizers: ${LOMVAR_SANITIZE}")
endif()

if(LOMVAR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "LOMVAR_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
