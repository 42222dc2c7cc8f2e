# The sources of link by absolute path, for its target here and for the fuzz targets,
# which build the same library with their own compiler and sanitizers.
set(LINK_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/HistoryStamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkCondition.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkHealth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkRecorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkRecording.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinkTiming.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineProfile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineProfileFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineState.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MachineStateTracker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MappingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProfileChoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramFrames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyRing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShiftPeriods.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ShiftTotals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateCategory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateHistory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateTimeline.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StateView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusPacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ValueText.cpp
)
