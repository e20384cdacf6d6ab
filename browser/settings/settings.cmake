# The browser's settings: the proxy password's stored form (over
# platform/protect/), and the preferences dialog with its designer form.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ProxyPassword.h ${CMAKE_CURRENT_LIST_DIR}/ProxyPassword.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.h ${CMAKE_CURRENT_LIST_DIR}/SettingsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.ui)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(browser PRIVATE platform_protect)
set_target_properties(browser PROPERTIES AUTOUIC ON)
# The dialog's header includes the generated form, for its users too.
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/browser_autogen/include)
