# Fails when the executable BINARY carries a folder of OpenSSL's (configuration, certificates,
# engines, modules) outside C:\Windows. OpenSSL looks there at run time; a path of the build
# machine (/tmp/..., /root/...) would be taken from the root of the shop's current drive, where any
# user may create a folder, and the service runs as SYSTEM.
file(STRINGS "${BINARY}" folders
     REGEX "^([A-Za-z]:)?[/\\\\].*[/\\\\](ssl|ssl[/\\\\](certs|private|cert\\.pem|openssl\\.cnf)|engines-[0-9]+|ossl-modules)$")
set(unprotected)
foreach(folder IN LISTS folders)
  string(TOLOWER "${folder}" lower)
  if(NOT lower MATCHES "^c:[/\\\\]windows[/\\\\]")
    list(APPEND unprotected "${folder}")
  endif()
endforeach()
if(unprotected)
  list(JOIN unprotected "\n  " listed)
  message(FATAL_ERROR "${BINARY} carries folders outside C:\\Windows:\n  ${listed}")
endif()
list(LENGTH folders count)
if(count EQUAL 0)
  message(FATAL_ERROR "${BINARY} carries none of OpenSSL's folders: the check looks for the wrong names")
endif()
message(STATUS "${count} folders, all under C:\\Windows")
