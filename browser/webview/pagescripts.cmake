# The page's script objects (window.external, the start page's
# window.verando) and the start page with its style and logo.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/JavaScriptExternalObject.h ${CMAKE_CURRENT_LIST_DIR}/JavaScriptExternalObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JavaScriptVerandoObject.h ${CMAKE_CURRENT_LIST_DIR}/JavaScriptVerandoObject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StartPage.qrc)
