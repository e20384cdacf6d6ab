# Included by browser/CMakeLists.txt: the bookmarks' parts of the browser
# library. The default tree is read from ":/defaultbookmarks.xbel".
target_sources(browser PRIVATE bookmarks/Bookmarks.qrc)
target_link_libraries(browser PUBLIC browser_bookmarks_xbel)
# The bookmarks' manager with its commands, and the model over its tree.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BookmarksManager.h ${CMAKE_CURRENT_LIST_DIR}/BookmarksManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookmarksModel.h ${CMAKE_CURRENT_LIST_DIR}/BookmarksModel.cpp)
# The bookmarks bar and menus, the organiser and the add dialog.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BookmarksMenu.h ${CMAKE_CURRENT_LIST_DIR}/BookmarksMenu.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookmarksToolBar.h ${CMAKE_CURRENT_LIST_DIR}/BookmarksToolBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BookmarksDialog.h ${CMAKE_CURRENT_LIST_DIR}/BookmarksDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AddBookmarkDialog.h ${CMAKE_CURRENT_LIST_DIR}/AddBookmarkDialog.cpp)
