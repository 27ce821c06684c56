# The file dialogs' logic: standard C++, tested without a screen.
add_library(varnel_chooser STATIC ${CMAKE_CURRENT_LIST_DIR}/file_chooser.cpp)
target_include_directories(varnel_chooser PUBLIC ${CMAKE_SOURCE_DIR})

add_executable(chooser_tests ${CMAKE_CURRENT_LIST_DIR}/file_chooser_test.cpp)
target_link_libraries(chooser_tests PRIVATE varnel_chooser GTest::gtest_main)
gtest_discover_tests(chooser_tests DISCOVERY_MODE PRE_TEST)
