# The browser's settings: the proxy password's stored form (over
# platform/protect/), the settings dialog and its form.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProxyPassword.h ${CMAKE_CURRENT_LIST_DIR}/ProxyPassword.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(browser PRIVATE platform_protect)
