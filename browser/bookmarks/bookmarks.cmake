# Included by browser/CMakeLists.txt: the bookmarks' parts of the browser
# library. The default tree is read from ":/defaultbookmarks.xbel".
target_sources(browser PRIVATE bookmarks/Bookmarks.qrc)
target_link_libraries(browser PUBLIC browser_bookmarks_xbel)
