# Model menus and tool bars (the bases of the history and bookmarks menus and
# bar), the editable views and the tree filter of the browser's dialogs.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ModelRowTransfer.h ${CMAKE_CURRENT_LIST_DIR}/ModelRowTransfer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelMenu.h ${CMAKE_CURRENT_LIST_DIR}/ModelMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelToolBar.h ${CMAKE_CURRENT_LIST_DIR}/ModelToolBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditViewRows.h ${CMAKE_CURRENT_LIST_DIR}/EditViewRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditTreeView.h ${CMAKE_CURRENT_LIST_DIR}/EditTreeView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditTableView.h ${CMAKE_CURRENT_LIST_DIR}/EditTableView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditListView.h ${CMAKE_CURRENT_LIST_DIR}/EditListView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TreeSortFilterProxyModel.h ${CMAKE_CURRENT_LIST_DIR}/TreeSortFilterProxyModel.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
