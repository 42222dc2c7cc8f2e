# The sources of platform_serial by absolute path, for its target here and for the fuzz targets,
# which build the same library with their own compiler and sanitizers.
set(PLATFORM_SERIAL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ComPort.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PosixSerialDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkSerialDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TelnetCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComPortClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortMapFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialDeviceList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SerialDeviceListUdev.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceEvents.cpp
)
