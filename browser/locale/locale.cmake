# The interface language (translators, the stored choice) and the languages
# sent to web servers (the "Languages" dialog, the Accept-Language value).
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LanguageManager.h ${CMAKE_CURRENT_LIST_DIR}/LanguageManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AcceptLanguageDialog.h ${CMAKE_CURRENT_LIST_DIR}/AcceptLanguageDialog.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
