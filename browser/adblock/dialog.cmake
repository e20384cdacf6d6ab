# The "AdBlock Configuration" dialog with its designer form and the tree
# model over the ad-block manager's subscriptions and rules.
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockModel.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockDialog.h ${CMAKE_CURRENT_LIST_DIR}/AdBlockDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AdBlockDialog.ui ${CMAKE_CURRENT_LIST_DIR}/AdBlockDialog.qrc)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
set_target_properties(browser PROPERTIES AUTOUIC ON)
