# The history manager and its table, address, day tree and menu models (over
# the file's reader and writers in browser_history_file).
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HistoryManager.h ${CMAKE_CURRENT_LIST_DIR}/HistoryManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryModel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryFilterModel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryFilterModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryTreeModel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryTreeModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryMenuModel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryMenuModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/History.qrc)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(browser PUBLIC browser_history_file)
