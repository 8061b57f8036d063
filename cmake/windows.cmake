# What the Windows build finds differently from the Linux one. Included by the top-level
# CMakeLists.txt before any option or package is looked up.
#
# CORVANE_WINDOWS_DEPS: the folder scripts/setup-windows builds OpenSSL into, once per machine.
if(DEFINED ENV{XDG_CACHE_HOME})
  set(corvane_user_cache "$ENV{XDG_CACHE_HOME}")
else()
  set(corvane_user_cache "$ENV{HOME}/.cache")
endif()
set(CORVANE_WINDOWS_DEPS "${corvane_user_cache}/corvane/windows-deps" CACHE PATH
    "Folder of the cross-built Windows dependencies (scripts/setup-windows)")

# No Google Benchmark for MinGW in Debian; the benchmarks stay a Linux affair.
set(CORVANE_BENCHMARKS OFF)

# Windows 7 and later: WSAPoll, the condition variables std::thread relies on. The C runtime's
# localtime_r and gmtime_r (over localtime_s, gmtime_s) for the code shared with Linux.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)

# OpenSSL: the static libraries cross-built from Debian's source.
list(APPEND CMAKE_FIND_ROOT_PATH ${CORVANE_WINDOWS_DEPS}/openssl)
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(ZLIB_USE_STATIC_LIBS ON)

# Header-only libraries of the build machine: only their own folder goes on the include path, so
# the machine's C library headers never mix with MinGW's.
set(corvane_host_headers ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${corvane_host_headers})
foreach(folder rapidjson)
  if(NOT EXISTS ${corvane_host_headers}/${folder})
    file(CREATE_LINK /usr/include/${folder} ${corvane_host_headers}/${folder} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${corvane_host_headers})
file(WRITE ${CMAKE_BINARY_DIR}/host-packages/RapidJSONConfig.cmake
     "set(RAPIDJSON_INCLUDE_DIRS ${corvane_host_headers})\n")
set(RapidJSON_DIR ${CMAKE_BINARY_DIR}/host-packages)

# GoogleTest built from the source Debian ships (libgtest-dev, libgmock-dev) with the cross
# compiler; it defines GTest::gtest, GTest::gtest_main and GTest::gmock itself.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

# The version resource of one of our binaries, compiled with windres (read back by the version
# query): the project version as file and product version.
function(corvane_version_resource target file_type description)
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  set(suffix .exe)
  if(file_type STREQUAL "VFT_DLL")
    set(suffix .dll)
  endif()
  set(v ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${PROJECT_VERSION_TWEAK})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  file(CONFIGURE OUTPUT ${rc} @ONLY CONTENT [[
#include <winver.h>
VS_VERSION_INFO VERSIONINFO
FILEVERSION @v@
PRODUCTVERSION @v@
FILEFLAGSMASK VS_FFI_FILEFLAGSMASK
FILEFLAGS 0
FILEOS VOS_NT_WINDOWS32
FILETYPE @file_type@
FILESUBTYPE VFT2_UNKNOWN
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "041604B0"
    BEGIN
      VALUE "CompanyName", "Corvane"
      VALUE "FileDescription", "@description@"
      VALUE "FileVersion", "@CORVANE_FILE_VERSION@"
      VALUE "InternalName", "@output_name@"
      VALUE "OriginalFilename", "@output_name@@suffix@"
      VALUE "ProductName", "SvcCorvaneSiTef"
      VALUE "ProductVersion", "@CORVANE_FILE_VERSION@"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x0416, 1200
  END
END
]])
  if(file_type STREQUAL "VFT_APP")
    # The manifest: run as whoever starts it, never elevated nor virtualised (a console run as a
    # user would otherwise write its files to VirtualStore), on Windows 7 to 11 as themselves.
    set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
    file(WRITE ${manifest} [[<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="asInvoker" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
</assembly>
]])
    file(APPEND ${rc} "1 24 \"${manifest}\"\n")
  endif()
  target_sources(${target} PRIVATE ${rc})
endfunction()
