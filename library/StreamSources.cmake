# The stream-compression exports and their work, by absolute path: part of the RS232 library,
# and compiled on their own (no Qt, no dialogs) by the fuzz target.
set(RS232_STREAM_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StreamExports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamCompression.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamCompression.h)
