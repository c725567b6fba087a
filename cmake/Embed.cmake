# kv_embed_text(<target> <symbol> <file> <namespace>): a header declaring the
# file's bytes as a std::string_view constant, regenerated when the file changes.
function(kv_embed_text target symbol file ns)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded/${symbol}.hpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol} -DNS=${ns}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/generated/embedded)
endfunction()
