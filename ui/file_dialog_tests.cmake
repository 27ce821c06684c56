# The file dialogs and both conversions through the window, driven as a
# user would, offscreen.
foreach(suite file_dialog conversion_end_to_end)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp)
    add_executable(${suite}_tests ${CMAKE_CURRENT_LIST_DIR}/${suite}_test.cpp
                   ${CMAKE_SOURCE_DIR}/platform/qt_test_main.cpp)
    target_link_libraries(${suite}_tests PRIVATE varnel_ui Qt6::Test GTest::gtest)
    gtest_discover_tests(${suite}_tests DISCOVERY_MODE PRE_TEST
                         PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
endforeach()
