# Small helpers shared by the folders' CMakeLists.

# q5_library(NAME DIR <folder> [DEPS ...]): a static library of every .cpp in the folder.
function(q5_library name)
    cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
    if(NOT A_DIR)
        set(A_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.h)
    list(FILTER srcs INCLUDE REGEX "\\.cpp$")
    if(srcs)
        file(GLOB hdrs CONFIGURE_DEPENDS ${A_DIR}/*.h)
        add_library(${name} STATIC ${srcs} ${hdrs})
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${A_DEPS})
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${A_DEPS})
    endif()
endfunction()

# q5_test(NAME SOURCES ... LIBS ... [LABELS ...]): one GoogleTest executable, cases registered
# with CTest. Label "engine" marks what the ThreadSanitizer run covers.
function(q5_test name)
    cmake_parse_arguments(A "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
    # One variable per property: gtest_discover_tests splits a list value (escaped or not) into
    # separate arguments, which would swallow the properties that follow it.
    set(props ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        ENVIRONMENT_MODIFICATION "Q5_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    if(A_LABELS)
        string(REPLACE ";" "\\;" labels "${A_LABELS}")
        list(APPEND props LABELS "${labels}")
    endif()
    gtest_discover_tests(${name} PROPERTIES ${props} DISCOVERY_TIMEOUT 60)
endfunction()
