# Precompiled headers and automatic moc, decided once for the whole tree after
# every folder has declared its targets, so that no folder's CMakeLists.txt
# has to say anything about them.
#
# Parsing GoogleTest, GoogleMock, the standard library and the Qt Widgets
# headers again for every source file is a large share of a cold build. A
# few owner targets precompile them once per tree; every other target that
# uses the same headers with the same flags reuses that result:
#
#   lumbex_pch_test      standard library, GoogleTest, GoogleMock: every test
#                        program (lumbex_pch_test_pic: those that use Qt)
#   lumbex_pch_test_qt   the same and the common Qt Widgets headers: those of
#                        them that use Qt Widgets
#   lumbex_pch_qt        standard library and Qt Widgets: the window
#                        libraries and programs
#
# The compiler checks that a precompiled header fits the source it is used
# for and ignores it otherwise (it then reads the headers as text, so the
# result is the same, only slower). Targets built with QT_NO_KEYWORDS use the
# GoogleTest set or none, since the Qt set was parsed with Qt's keywords.
# LUMBEX_PCH=OFF builds without any (and with moc on every Qt target), which
# also shows a missing #include.
#
# Automatic moc stays on only for targets with a source or header that needs
# it: every other target would pay for a moc scan and an empty compilation.

set(_lumbex_pch_std
  <algorithm> <array> <atomic> <charconv> <chrono> <cmath> <cstdint> <cstring>
  <filesystem> <fstream> <functional> <map> <memory> <optional> <span> <sstream>
  <string> <string_view> <thread> <vector>)
set(_lumbex_pch_gtest <gmock/gmock.h> <gtest/gtest.h>)
set(_lumbex_pch_qt
  <QApplication> <QCheckBox> <QComboBox> <QGridLayout> <QGroupBox> <QHBoxLayout>
  <QLabel> <QLineEdit> <QMainWindow> <QPainter> <QPushButton> <QTimer>
  <QToolButton> <QVBoxLayout> <QWidget>)

# Every target declared in DIR and below it.
function(_lumbex_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumbex_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# What a target compiles against, through its own links and the public links
# of the libraries below them: sets <out>_GTEST, <out>_QT (any Qt module),
# <out>_WIDGETS and <out>_NOKW (QT_NO_KEYWORDS defined).
function(_lumbex_usage target out)
  set(gtest OFF)
  set(qt OFF)
  set(widgets OFF)
  set(nokw OFF)
  get_target_property(links ${target} LINK_LIBRARIES)
  get_target_property(defs ${target} COMPILE_DEFINITIONS)
  set(seen "")
  set(queue "")
  if(links)
    list(APPEND queue ${links})
  endif()
  if(defs AND "QT_NO_KEYWORDS" IN_LIST defs)
    set(nokw ON)
  endif()
  while(queue)
    list(POP_FRONT queue item)
    # Links only for the linker carry no headers; other generator
    # expressions are left alone.
    if(item MATCHES "^\\$<LINK_ONLY:" OR item MATCHES "\\$<" OR item MATCHES "^::@")
      continue()
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    if(item MATCHES "^GTest::")
      set(gtest ON)
      continue()
    endif()
    if(item MATCHES "^Qt6::")
      # Every Qt target makes its users position-independent code.
      set(qt ON)
      if(item STREQUAL "Qt6::Widgets")
        set(widgets ON)
      endif()
      continue()
    endif()
    if(NOT TARGET ${item})
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(idefs ${item} INTERFACE_COMPILE_DEFINITIONS)
    if(idefs AND "QT_NO_KEYWORDS" IN_LIST idefs)
      set(nokw ON)
    endif()
    get_target_property(ilinks ${item} INTERFACE_LINK_LIBRARIES)
    if(ilinks)
      list(APPEND queue ${ilinks})
    endif()
  endwhile()
  set(${out}_GTEST ${gtest} PARENT_SCOPE)
  set(${out}_QT ${qt} PARENT_SCOPE)
  set(${out}_WIDGETS ${widgets} PARENT_SCOPE)
  set(${out}_NOKW ${nokw} PARENT_SCOPE)
endfunction()

# Whether a target's sources, or the headers beside them that moc scans,
# declare a Qt object or include a moc output.
function(_lumbex_needs_moc target out)
  get_target_property(sources ${target} SOURCES)
  get_target_property(srcdir ${target} SOURCE_DIR)
  set(files "")
  foreach(src IN LISTS sources)
    if(src MATCHES "\\$<")
      # Sources chosen at generate time: keep moc on.
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
    if(NOT IS_ABSOLUTE ${src})
      set(src ${srcdir}/${src})
    endif()
    list(APPEND files ${src})
    get_filename_component(dir ${src} DIRECTORY)
    get_filename_component(stem ${src} NAME_WE)
    foreach(ext h hpp hxx)
      if(EXISTS ${dir}/${stem}.${ext})
        list(APPEND files ${dir}/${stem}.${ext})
      endif()
    endforeach()
  endforeach()
  foreach(file IN LISTS files)
    if(EXISTS ${file} AND NOT IS_DIRECTORY ${file})
      file(STRINGS ${file} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE|#include +[\"<][^\">]*\\.moc[\">]|#include +[\"<]moc_")
      if(hits)
        set(${out} ON PARENT_SCOPE)
        return()
      endif()
    elseif(NOT EXISTS ${file})
      # A generated source: it may need moc.
      set(${out} ON PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} OFF PARENT_SCOPE)
endfunction()

function(_lumbex_pch_owner name)
  cmake_parse_arguments(O "PIE" "" "LINKS;HEADERS" ${ARGN})
  if(TARGET ${name})
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Owner of the precompiled header ${name}.\n")
  # Built only when a target reuses it.
  add_library(${name} OBJECT EXCLUDE_FROM_ALL ${src})
  target_link_libraries(${name} PRIVATE ${O_LINKS})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF)
  if(O_PIE)
    # Compiled as the programs that use it are: a header precompiled as
    # position-independent library code does not fit them.
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  endif()
  target_precompile_headers(${name} PRIVATE ${O_HEADERS})
endfunction()

function(lumbex_precompile_headers)
  if(NOT LUMBEX_PCH)
    return()
  endif()
  _lumbex_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(target MATCHES "^lumbex_pch_")
      continue()
    endif()
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      _lumbex_needs_moc(${target} moc)
      if(NOT moc)
        set_target_properties(${target} PROPERTIES AUTOMOC OFF)
      endif()
    endif()

    # A target with headers of its own precompiled, or built with other
    # visibility (kvlink and what loads it), keeps its own way.
    get_target_property(own ${target} PRECOMPILE_HEADERS)
    get_target_property(reuse ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    get_target_property(visibility ${target} CXX_VISIBILITY_PRESET)
    if(own OR reuse OR visibility)
      continue()
    endif()
    _lumbex_usage(${target} use)
    set(owner "")
    if(use_GTEST AND use_WIDGETS AND NOT use_NOKW)
      set(owner lumbex_pch_test_qt)
      _lumbex_pch_owner(${owner} LINKS GTest::gtest GTest::gmock Qt6::Widgets
        HEADERS ${_lumbex_pch_std} ${_lumbex_pch_gtest} ${_lumbex_pch_qt})
    elseif(use_GTEST AND use_QT)
      # Qt makes its users position-independent library code, and a header
      # precompiled for one kind of code does not fit the other.
      set(owner lumbex_pch_test_pic)
      _lumbex_pch_owner(${owner} LINKS GTest::gtest GTest::gmock
        HEADERS ${_lumbex_pch_std} ${_lumbex_pch_gtest})
    elseif(use_GTEST AND type STREQUAL "EXECUTABLE")
      set(owner lumbex_pch_test)
      _lumbex_pch_owner(${owner} PIE LINKS GTest::gtest GTest::gmock
        HEADERS ${_lumbex_pch_std} ${_lumbex_pch_gtest})
    elseif(use_WIDGETS AND NOT use_NOKW)
      set(owner lumbex_pch_qt)
      _lumbex_pch_owner(${owner} LINKS Qt6::Widgets HEADERS ${_lumbex_pch_std} ${_lumbex_pch_qt})
    endif()
    if(owner)
      set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()
