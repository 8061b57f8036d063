# Fails unless the executable BINARY carries its manifest: run as invoked (no elevation, no
# VirtualStore) and declared for Windows 10 and 11.
file(STRINGS "${BINARY}" execution_level REGEX "requestedExecutionLevel level=\"asInvoker\"")
file(STRINGS "${BINARY}" windows10 REGEX "8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a")
if(NOT execution_level OR NOT windows10)
  message(FATAL_ERROR "${BINARY} carries no manifest asking to run as invoked on Windows 10")
endif()
