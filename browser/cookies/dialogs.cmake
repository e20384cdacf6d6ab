# The cookie list and the cookie exceptions dialog with their table models:
# widgets over the cookie jar, so the browser's.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CookieTables.h ${CMAKE_CURRENT_LIST_DIR}/CookieTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CookieModel.h ${CMAKE_CURRENT_LIST_DIR}/CookieModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CookieExceptionsModel.h ${CMAKE_CURRENT_LIST_DIR}/CookieExceptionsModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CookieDialog.h ${CMAKE_CURRENT_LIST_DIR}/CookieDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CookieExceptionsDialog.h ${CMAKE_CURRENT_LIST_DIR}/CookieExceptionsDialog.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
