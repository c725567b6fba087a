# kv_check_publisher_key(<text>): stops the configuration, with the reason, when
# <text> is not a usable Ed25519 publisher key. The check is the shell's own key
# reader, compiled and run once here, so the build and the shell refuse alike.
set(_kv_key_check_dir ${CMAKE_CURRENT_LIST_DIR})

function(kv_check_publisher_key text)
  find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
  get_filename_component(base_include ${_kv_key_check_dir}/../../../desktop-shell/base/include ABSOLUTE)
  try_run(run_result compile_result
          ${CMAKE_BINARY_DIR}/kv_publisher_key_check
          SOURCES ${_kv_key_check_dir}/publisher_key_check.cpp
                  ${_kv_key_check_dir}/publisher_key.cpp
                  ${_kv_key_check_dir}/base64.cpp
          CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${_kv_key_check_dir}/include;${base_include}"
          LINK_LIBRARIES OpenSSL::Crypto
          CXX_STANDARD 23
          CXX_STANDARD_REQUIRED ON
          COMPILE_OUTPUT_VARIABLE compile_output
          RUN_OUTPUT_VARIABLE run_output
          ARGS "${text}")
  if(NOT compile_result)
    message(FATAL_ERROR "cannot build the publisher key check:\n${compile_output}")
  endif()
  if(NOT run_result EQUAL 0)
    message(FATAL_ERROR "KV_UPDATE_PUBLIC_KEY \"${text}\" cannot be used: ${run_output}")
  endif()
endfunction()
