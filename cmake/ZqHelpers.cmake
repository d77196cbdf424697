# zq_test(NAME SOURCES... LIBS ... [LABELS ...])
# One GoogleTest program per module folder under tests/; every test in it is
# registered with CTest. Tests find the built programs (camsim, zmxhost ...)
# through ZQ_BIN_DIR.
function(zq_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
    target_compile_definitions(${name} PRIVATE ZQ_BIN_DIR="${PROJECT_BINARY_DIR}/bin"
                                               ZQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
                   ENVIRONMENT "ZQ_BIN_DIR=${PROJECT_BINARY_DIR}/bin")
endfunction()

# Add every tests/<module>/CMakeLists.txt that exists.
function(zq_add_test_dirs)
    foreach(d IN LISTS ARGN)
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${d}/CMakeLists.txt)
            add_subdirectory(${d})
        endif()
    endforeach()
endfunction()
