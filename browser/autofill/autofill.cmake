# The saved logins' manager with its form-reading script, the table model
# and the "Form Passwords" dialog (over browser_autofill_file).
target_sources(browser PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AutoFillManager.h ${CMAKE_CURRENT_LIST_DIR}/AutoFillManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoFillModel.h ${CMAKE_CURRENT_LIST_DIR}/AutoFillModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoFillDialog.h ${CMAKE_CURRENT_LIST_DIR}/AutoFillDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoFill.qrc)
target_include_directories(browser PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(browser PUBLIC browser_autofill_file PRIVATE platform_protect)
