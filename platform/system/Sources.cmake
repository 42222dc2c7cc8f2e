# The sources of platform_system by absolute path, for its target here and for the fuzz
# target, which builds the same library with its own compiler and sanitizers.
set(PLATFORM_SYSTEM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileSystem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DynamicLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsLocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileEncoding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileReplacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessesHolding.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OptionTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HostPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CsvField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DescriptorLimit.cpp)
