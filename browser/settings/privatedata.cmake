# The clear-private-data dialog.
target_sources(browser PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ClearPrivateData.h ${CMAKE_CURRENT_LIST_DIR}/ClearPrivateData.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
