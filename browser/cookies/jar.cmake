# The cookie jar: the user's policies, the exception lists and "cookies.ini"
# over the store (browser_cookies), saved through the AutoSaver.
target_sources(browser PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CookieJar.h ${CMAKE_CURRENT_LIST_DIR}/CookieJar.cpp)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
