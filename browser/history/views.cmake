# The history's menu and dialog and the location bars' completion from it:
# widgets over the history's models, so the browser's.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/HistoryMenu.h ${CMAKE_CURRENT_LIST_DIR}/HistoryMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryDialog.h ${CMAKE_CURRENT_LIST_DIR}/HistoryDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryCompletionModel.h ${CMAKE_CURRENT_LIST_DIR}/HistoryCompletionModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistoryCompleter.h ${CMAKE_CURRENT_LIST_DIR}/HistoryCompleter.cpp)
