# The search engines' manager with the built-in descriptions, the engine
# dialog, its model, the engine menu action and the tool-bar search field:
# widgets, so the browser's.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OpenSearchManager.h ${CMAKE_CURRENT_LIST_DIR}/OpenSearchManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenSearchEngineModel.h ${CMAKE_CURRENT_LIST_DIR}/OpenSearchEngineModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenSearchEngineAction.h ${CMAKE_CURRENT_LIST_DIR}/OpenSearchEngineAction.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenSearchDialog.h ${CMAKE_CURRENT_LIST_DIR}/OpenSearchDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolbarSearch.h ${CMAKE_CURRENT_LIST_DIR}/ToolbarSearch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenSearch.qrc)
