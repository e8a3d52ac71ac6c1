# Precompiled headers, one per family of targets: each family's header is compiled once, in an
# anchor target, and every target of the family reuses it (REUSE_FROM). Families by folder:
# "qt" for the modules over Qt, "std" for the plain C++ ones; test and benchmark code takes the
# family's "_test" twin, which adds GoogleTest and the test code's flags.
option(LUMORA_PCH "Precompile the common headers of each family of targets" ON)

# Folders whose code is over Qt; the other modules are plain C++. host/ takes none.
set(LUMORA_PCH_QT_MODULES
    math/render app/core app/ui app/data app/auth app/content/view app/questions app/ai
    app/dashboard app/shell)
set(LUMORA_PCH_NONE_MODULES host)

# An anchor takes the definitions and options of the libraries every target of its family links
# (LINK) and only the include folders of the others (INCLUDE): GCC refuses a precompiled header
# built with a macro the using translation unit lacks, such as QT_GUI_LIB in a Core-only target.
function(lumora_pch_anchor name header)
  cmake_parse_arguments(ARG "" "" "LINK;INCLUDE" ${ARGN})
  add_library(${name} OBJECT "${PROJECT_SOURCE_DIR}/cmake/pch/anchor.cpp")
  target_precompile_headers(${name} PRIVATE "${PROJECT_SOURCE_DIR}/${header}")
  target_link_libraries(${name} PRIVATE ${ARG_LINK})
  foreach(lib IN LISTS ARG_INCLUDE)
    target_include_directories(${name} SYSTEM PRIVATE
                               $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
endfunction()

# Called once every module is added: makes the anchors and points each target at its family.
function(lumora_apply_pch)
  if(NOT LUMORA_PCH)
    return()
  endif()
  set(have_qt OFF)
  foreach(module IN LISTS LUMORA_PCH_QT_MODULES)
    if(module IN_LIST LUMORA_MODULES)
      set(have_qt ON)
    endif()
  endforeach()
  lumora_pch_anchor(lumora_pch_std cmake/pch/std_pch.h)
  if(LUMORA_TESTS)
    lumora_pch_anchor(lumora_pch_std_test cmake/pch/std_test_pch.h LINK GTest::gtest GTest::gmock)
    lumora_test_code_flags(lumora_pch_std_test)
  endif()
  if(have_qt)
    find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network Concurrent)
    find_package(QCoro6 REQUIRED COMPONENTS Core Network)
    find_package(nlohmann_json REQUIRED)
    set(qt_includes Qt6::Gui Qt6::Widgets Qt6::Network Qt6::Concurrent QCoro6::Core QCoro6::Network
                    nlohmann_json::nlohmann_json)
    lumora_pch_anchor(lumora_pch_qt cmake/pch/qt_pch.h LINK Qt6::Core INCLUDE ${qt_includes})
    if(LUMORA_TESTS)
      lumora_pch_anchor(lumora_pch_qt_test cmake/pch/qt_test_pch.h
                        LINK Qt6::Core GTest::gtest GTest::gmock INCLUDE ${qt_includes})
      lumora_test_code_flags(lumora_pch_qt_test)
    endif()
  endif()

  foreach(module IN LISTS LUMORA_MODULES)
    if(module IN_LIST LUMORA_PCH_NONE_MODULES OR NOT EXISTS "${PROJECT_SOURCE_DIR}/${module}/CMakeLists.txt")
      continue()
    endif()
    if(module IN_LIST LUMORA_PCH_QT_MODULES)
      set(family qt)
    else()
      set(family std)
    endif()
    get_property(targets DIRECTORY "${PROJECT_SOURCE_DIR}/${module}" PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
         OR target MATCHES "_fuzz$")
        continue()
      endif()
      get_target_property(no_pch ${target} LUMORA_NO_PCH)
      if(no_pch)
        continue()
      endif()
      get_target_property(test_code ${target} LUMORA_TEST_CODE)
      if(test_code)
        set(anchor lumora_pch_${family}_test)
      else()
        set(anchor lumora_pch_${family})
      endif()
      if(TARGET ${anchor})
        target_precompile_headers(${target} REUSE_FROM ${anchor})
        if(type STREQUAL "EXECUTABLE")
          # The anchors compile as position-independent library code; GCC refuses the header
          # in a unit built with -fPIE (Qt's targets add -fPIC to every unit already).
          target_compile_options(${target} PRIVATE -fPIC)
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()
