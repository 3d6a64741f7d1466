# orva_folder_library(NAME [STATIC|SHARED|OBJECT] [DEPS ...]): one library for the *.cpp
# files of the current folder (static unless asked otherwise; object files only
# in the compile-only check), linking the libraries of the folders it uses.
function(orva_folder_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;OBJECT" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    set(sources ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  if(ORVA_COMPILE_ONLY OR ARG_OBJECT)
    add_library(${name} OBJECT ${sources})
  elseif(ARG_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_compile_options(${name} PRIVATE ${ORVA_WARNINGS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# orva_add_program_folders(): each subfolder of the current folder with a
# CMakeLists.txt is one program (tools/, bench/).
function(orva_add_program_folders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(dir ${dirs})
    if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
