# quorvantis_bind_on_first_call(<target> <library target> <library>...)
# Links <target> with what <library target> offers (an imported target's include folders, compile
# options and libraries, or a shared library this project builds), except that each named library
# (lib<library>.so among them) is not loaded when the program starts: the program gets a stub for
# each function the library exports, and the first call of one opens the library
# (QuorvantisPlatform/linux/FirstCallLibrary.h). Other libraries are linked as usual, and elsewhere
# than on x86-64 every library is.
# A function that <target> defines itself, to stand in for the library's own in the library's calls
# (named before this call in the target's property QUORVANTIS_FIRST_CALL_OWN_FUNCTIONS), gets no stub.
function(quorvantis_bind_on_first_call target library_target)
  get_target_property(imported ${library_target} IMPORTED)
  if(NOT imported)
    target_include_directories(${target} PRIVATE $<TARGET_PROPERTY:${library_target},INTERFACE_INCLUDE_DIRECTORIES>)
    _quorvantis_first_call_link(${target} $<TARGET_FILE:${library_target}> ${library_target} "${ARGN}")
    return()
  endif()
  foreach(property INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS)
    get_target_property(values ${library_target} INTERFACE_${property})
    if(values AND property STREQUAL "INCLUDE_DIRECTORIES")
      target_include_directories(${target} SYSTEM PRIVATE ${values})
    elseif(values AND property STREQUAL "COMPILE_OPTIONS")
      target_compile_options(${target} PRIVATE ${values})
    elseif(values)
      target_compile_definitions(${target} PRIVATE ${values})
    endif()
  endforeach()
  get_target_property(location ${library_target} IMPORTED_LOCATION)
  get_target_property(libraries ${library_target} INTERFACE_LINK_LIBRARIES)
  foreach(file IN LISTS location libraries)
    get_filename_component(file_name "${file}" NAME)
    if(file_name MATCHES "^lib(.+)\\.so")
      _quorvantis_first_call_link(${target} ${file} ${CMAKE_MATCH_1} "${ARGN}")
    elseif(file)
      target_link_libraries(${target} PRIVATE ${file})
    endif()
  endforeach()
endfunction()

# Links <file>, the shared library lib<library>.so, into <target>: through stubs when <library> is
# one of <bound>, else as usual.
function(_quorvantis_first_call_link target file library bound)
  if(NOT library IN_LIST bound OR NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    target_link_libraries(${target} PRIVATE ${file})
    return()
  endif()
  # A library two imported targets list (GObject under AT-SPI and libsecret) gets its stubs once.
  get_property(stubbed TARGET ${target} PROPERTY QUORVANTIS_FIRST_CALL_LIBRARIES)
  if(library IN_LIST stubbed)
    return()
  endif()
  set_property(TARGET ${target} APPEND PROPERTY QUORVANTIS_FIRST_CALL_LIBRARIES ${library})
  string(MAKE_C_IDENTIFIER ${library} name)
  set(stubs ${CMAKE_CURRENT_BINARY_DIR}/first-call/${target}/${name}.cpp)
  get_property(own TARGET ${target} PROPERTY QUORVANTIS_FIRST_CALL_OWN_FUNCTIONS)
  string(REPLACE ";" "," own_list "${own}")
  add_custom_command(OUTPUT ${stubs}
    COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/first-call-stubs.sh ${CMAKE_NM} ${CMAKE_OBJDUMP} ${file} ${name} ${stubs} "${own_list}"
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/first-call-stubs.sh
    COMMENT "Stubs binding lib${library}.so at its first call"
    VERBATIM)
  target_sources(${target} PRIVATE ${stubs})
  set_source_files_properties(${stubs} TARGET_DIRECTORY ${target} PROPERTIES
    GENERATED ON SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
endfunction()
