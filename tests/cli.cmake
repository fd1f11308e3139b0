# Tests of the `ruvo` command (tests/cli/): unit tests of the tool's names and
# conversions, end-to-end runs of the built command, and an
# installation into a temporary prefix. Included by tests/CMakeLists.txt.
if(NOT TARGET ruvo_cli)
  return()
endif()

set(RUVO_CLI_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_codec_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_damage_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_docs_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_escaping_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_info_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_inputs_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_install_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_jobs_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_messages_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_outputs_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_pipe_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_range_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_raw_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_record_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_runner.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_safety_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_tag_edit_safety_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_tags_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_through_errors_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/cli_usage_test.cc
  ${CMAKE_CURRENT_LIST_DIR}/cli/wav_chunks.cc)
# The parts of the tool that the unit tests call directly.
set(RUVO_CLI_TESTED_SOURCES
  ${PROJECT_SOURCE_DIR}/tools/ruvo/args.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/interrupt.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/option_table.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/output_files.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/position.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/temporary_names.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/terminal_text.cc
  ${PROJECT_SOURCE_DIR}/tools/ruvo/utf8.cc)
target_sources(ruvo_tests PRIVATE ${RUVO_CLI_TEST_SOURCES} ${RUVO_CLI_TESTED_SOURCES})
add_dependencies(ruvo_tests ruvo_cli ruvo_hooked)

set(RUVO_TEST_SANITIZE_FLAGS "")
if(RUVO_SANITIZE)
  set(RUVO_TEST_SANITIZE_FLAGS "-fsanitize=address,undefined")
endif()
set(RUVO_TEST_MINOR_PATCH "${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}")
set_source_files_properties(${RUVO_CLI_TEST_SOURCES} PROPERTIES
  INCLUDE_DIRECTORIES "${PROJECT_SOURCE_DIR}/tools/ruvo"
  COMPILE_DEFINITIONS
    "RUVO_CLI_PATH=\"$<TARGET_FILE:ruvo_cli>\";RUVO_CLI_HOOKED_PATH=\"$<TARGET_FILE:ruvo_hooked>\";RUVO_TEST_BINARY_DIR=\"${PROJECT_BINARY_DIR}\";RUVO_TEST_CMAKE_COMMAND=\"${CMAKE_COMMAND}\";RUVO_TEST_C_COMPILER=\"${CMAKE_C_COMPILER}\";RUVO_TEST_SANITIZE_FLAGS=\"${RUVO_TEST_SANITIZE_FLAGS}\";RUVO_TEST_PROJECT_VERSION=\"${PROJECT_VERSION}\";RUVO_TEST_MINOR_PATCH=\"${RUVO_TEST_MINOR_PATCH}\";RUVO_TEST_INSTALL_LIBDIR=\"${CMAKE_INSTALL_LIBDIR}\"")
