# The sources of service_logic by absolute path, for its target here and for the fuzz targets,
# which build the same library with their own compiler and sanitizers.
set(SERVICE_LOGIC_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ServiceConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventLoop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControllerLink.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PreOpenedDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BrokerTls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SecretFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceOpening.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NameResolver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoopNetworkDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DescriptorBudget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MosquittoBroker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShdrAdapter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShdrServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LogStamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JsonWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HomeAssistant.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HttpServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardUsers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardSessions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BoardApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlantBoard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkService.cpp
)
