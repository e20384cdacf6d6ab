# The ad-block subscriptions and their manager (over browser_adblock_core).
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockSubscription.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockSubscription.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockManager.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockManager.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
