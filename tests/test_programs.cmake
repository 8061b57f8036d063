# What every test program shares, on Linux and on Windows (included by the top-level
# CMakeLists.txt with `tests_dir` set): the support libraries and the way it is compiled.
#
# The support code is two libraries, so that a test program links only the layers it tests:
# corvane_test_support (temporary folders, certificates, child processes: the platform layer)
# and corvane_test_harness (sockets, the mock sales back end, the WebSocket client, the service's
# process, session tokens: the platform and json layers; it runs the service as a process of its
# own, so the tests of the layers under the service do not link it).
set(corvane_test_support_sources temp_dir.cpp test_certificates.cpp test_processes.cpp)
# The few POSIX calls the shared test sources make, under their Windows names: ahead of every
# test source of the Windows build.
set(corvane_test_prelude)
if(WIN32)
  set(corvane_test_prelude ${tests_dir}/windows/posix_test_compat.h)
endif()

# corvane_test_support_libraries(SOURCE...): the two libraries from the support sources this build
# compiles.
function(corvane_test_support_libraries)
  set(base)
  set(harness)
  foreach(source ${ARGN})
    get_filename_component(file_name ${source} NAME)
    if(file_name IN_LIST corvane_test_support_sources)
      list(APPEND base ${source})
    else()
      list(APPEND harness ${source})
    endif()
  endforeach()
  add_library(corvane_test_support STATIC ${base})
  target_include_directories(corvane_test_support PUBLIC ${tests_dir}/support)
  target_link_libraries(corvane_test_support PUBLIC corvane_platform OpenSSL::SSL OpenSSL::Crypto
                        GTest::gtest)
  target_compile_definitions(corvane_test_support PUBLIC
    CORVANE_SERVICE_EXE="$<TARGET_FILE:SvcCorvaneSiTef>"
    CORVANE_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_library(corvane_test_harness STATIC ${harness})
  target_link_libraries(corvane_test_harness PUBLIC corvane_test_support corvane_json ZLIB::ZLIB)
  if(corvane_test_prelude)
    foreach(library corvane_test_support corvane_test_harness)
      target_compile_options(${library} PRIVATE -include ${corvane_test_prelude})
    endforeach()
  endif()
endfunction()

# The support library each test folder needs: the platform's for the layers that open no socket.
function(corvane_test_support_for folder out)
  if(folder MATCHES "^(platform|json|tef)$")
    set(${out} corvane_test_support PARENT_SCOPE)
  else()
    set(${out} corvane_test_harness PARENT_SCOPE)
  endif()
endfunction()

# corvane_white_box(TARGET FOLDER): TARGET tests src/FOLDER/ from inside, every header of it in
# view, not only those the folder shows the layers above (see corvane_library).
function(corvane_white_box target folder)
  target_link_libraries(${target} PRIVATE corvane_${folder}_internals)
endfunction()

# corvane_test_program(TARGET): how every test program is compiled. Test code gains nothing from
# the optimiser, and its GoogleTest assertions are what takes a compiler longest (three times as
# long at -O2 -g, four under the sanitizers), so it is compiled at -O0; the code under test keeps
# the build's level. GoogleTest and GoogleMock (after the prelude) are parsed once per build, into the
# precompiled header of corvane_test_pch, a program with nothing else and no definitions of its
# own, so that every test program can share it (-Winvalid-pch: a header that could not be shared
# fails the build instead of going silently unused).
set(corvane_test_options -O0 -Winvalid-pch)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/corvane_test_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(corvane_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/corvane_test_pch.cpp)
target_link_libraries(corvane_test_pch PRIVATE GTest::gtest GTest::gmock)
target_compile_options(corvane_test_pch PRIVATE ${corvane_test_options})
target_precompile_headers(corvane_test_pch PRIVATE ${corvane_test_prelude} <gtest/gtest.h>
                          <gmock/gmock.h>)

function(corvane_test_program target)
  target_compile_options(${target} PRIVATE ${corvane_test_options})
  target_precompile_headers(${target} REUSE_FROM corvane_test_pch)
endfunction()
