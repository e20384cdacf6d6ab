# The download items, the download window with its list model, and the label
# that elides long names in the middle.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SqueezeLabel.h ${CMAKE_CURRENT_LIST_DIR}/SqueezeLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadItem.h ${CMAKE_CURRENT_LIST_DIR}/DownloadItem.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DownloadManager.h ${CMAKE_CURRENT_LIST_DIR}/DownloadManager.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
