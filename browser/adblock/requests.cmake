# The ad-block request filter and its blocked reply, the element hiding of
# finished pages and the "abp" subscribe links.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockNetwork.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockBlockedNetworkReply.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockBlockedNetworkReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockPage.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockSchemeAccessHandler.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockSchemeAccessHandler.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
