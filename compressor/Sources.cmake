# The sources of the library "my" by absolute path, for its target here and for the fuzz
# target, which builds the same library with its own compiler and sanitizers.
set(MY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/my.cpp
  ${CMAKE_CURRENT_LIST_DIR}/my.h
  ${CMAKE_CURRENT_LIST_DIR}/ZlibCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZlibCodec.h)
