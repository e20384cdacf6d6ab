# The shared network access manager with its credential forms, the scheme
# handlers and the folder listing (its template in Network.qrc), the disk
# cache and the proxy factory.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/NetworkAccessManager.h ${CMAKE_CURRENT_LIST_DIR}/NetworkAccessManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDialog.ui ${CMAKE_CURRENT_LIST_DIR}/ProxyDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/SchemeAccessHandler.h
  ${CMAKE_CURRENT_LIST_DIR}/FileAccessHandler.h ${CMAKE_CURRENT_LIST_DIR}/FileAccessHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileAccessReply.h ${CMAKE_CURRENT_LIST_DIR}/FileAccessReply.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkDiskCache.h ${CMAKE_CURRENT_LIST_DIR}/NetworkDiskCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NetworkProxyFactory.h ${CMAKE_CURRENT_LIST_DIR}/NetworkProxyFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Network.qrc)
set_property(TARGET browser PROPERTY AUTOUIC ON)
