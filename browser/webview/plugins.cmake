# The pages' plug-in factory and its built-in click-to-flash placeholder with
# the whitelist dialog.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/WebPluginFactory.h ${CMAKE_CURRENT_LIST_DIR}/WebPluginFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClickToFlash.h ${CMAKE_CURRENT_LIST_DIR}/ClickToFlash.cpp)
