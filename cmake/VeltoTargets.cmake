# Helpers that give every Velto target the same compile settings.

# Warnings for our own code. Third-party headers come from system include folders, which the
# compiler keeps quiet.
function(velto_target_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()

# velto_add_library(<name> [QT] SOURCES ... [LINK ...])
# A static library for one subsystem folder. QT turns on moc for QObject classes.
function(velto_add_library name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  velto_target_warnings(${name})
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_compile_definitions(${name} PRIVATE QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
  endif()
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# velto_add_test(<name> LABEL <label> SOURCES ... [LINK ...] [QT] [TIMEOUT s] [PROPERTIES prop value ...])
# One GoogleTest program; every test it holds is registered with CTest under LABEL, with any
# further CTest PROPERTIES.
# QT programs use the shared Qt test main (offscreen platform, a QApplication); the others
# use GoogleTest's own main, so pure engine tests need no Qt at all.
function(velto_add_test name)
  cmake_parse_arguments(ARG "QT" "LABEL;TIMEOUT" "SOURCES;LINK;PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  velto_target_warnings(${name})
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    VELTO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VELTO_FIXTURES_DIR="${PROJECT_SOURCE_DIR}/tests/fixtures"
    VELTO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(ARG_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_compile_definitions(${name} PRIVATE QT_NO_CONTEXTLESS_CONNECT QT_NO_KEYWORDS)
    target_link_libraries(${name} PRIVATE ${ARG_LINK} velto_test_main GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest_main GTest::gmock)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()

# CMake 3.25's AUTOMOC under Ninja keeps an autogen step's stamp when a configure run adds sources
# to its target (our folders are globbed), so a new Q_OBJECT class or "Foo.moc" include goes
# unprocessed until the stamp is removed. Every configure run therefore forgets the stamps; the
# next build rescans once, which costs a second or two.
file(GLOB_RECURSE velto_autogen_stamps "${CMAKE_BINARY_DIR}/timestamp")
list(FILTER velto_autogen_stamps INCLUDE REGEX "_autogen/timestamp$")
if(velto_autogen_stamps)
  file(REMOVE ${velto_autogen_stamps})
endif()

# velto_link_if_built(<target> <lib>...)
# Links the Velto libraries of lower layers that this build has (a subsystem folder makes its
# library only once it holds sources), so a layer can be built before all of those below it exist.
function(velto_link_if_built target)
  foreach(lib IN LISTS ARGN)
    if(TARGET ${lib})
      target_link_libraries(${target} PUBLIC ${lib})
    endif()
  endforeach()
endfunction()
