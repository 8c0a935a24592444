# Runs one script through the real jvscript and compares what it left behind.
#   -DJVSCRIPT=<program> -DSCRIPT=<tests/scripts/group/name.jvs> -DWORK=<scratch dir>
# Beside the script:
#   name.log.expected     the exact log the run must write (absent: no log may be written)
#   name.stderr.expected  the exact standard-error text (optional)
#   name.args             extra command-line arguments, one per line (optional)
#   name.stdin            standard input for the run (optional; otherwise empty)
get_filename_component(group_dir ${SCRIPT} DIRECTORY)
get_filename_component(group ${group_dir} NAME)
get_filename_component(name ${SCRIPT} NAME_WE)

# The run happens in a copy of the group folder, so logs land outside the sources
# and libraries beside the scripts are found as they would be by a user.
set(run_dir ${WORK}/${group}-${name})
file(REMOVE_RECURSE ${run_dir})
file(COPY ${group_dir}/ DESTINATION ${run_dir})
file(REMOVE ${run_dir}/${name}.log)

set(args ${name}.jvs)
if(EXISTS ${group_dir}/${name}.args)
  file(STRINGS ${group_dir}/${name}.args extra)
  list(APPEND args ${extra})
endif()
set(input_file /dev/null)
if(EXISTS ${group_dir}/${name}.stdin)
  set(input_file ${group_dir}/${name}.stdin)
endif()

set(ENV{DISPLAY} "")
execute_process(COMMAND ${JVSCRIPT} ${args}
  WORKING_DIRECTORY ${run_dir}
  INPUT_FILE ${input_file}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "jvscript ended with status ${status}\nstderr:\n${err}")
endif()

function(expect_same_bytes what expected_file actual_file)
  file(READ ${expected_file} expected HEX)
  file(READ ${actual_file} actual HEX)
  if(NOT expected STREQUAL actual)
    file(READ ${expected_file} expected_text)
    file(READ ${actual_file} actual_text)
    message(FATAL_ERROR "${what} differs\n--- expected\n${expected_text}\n--- actual\n${actual_text}")
  endif()
endfunction()

set(log ${run_dir}/${name}.log)
if(EXISTS ${group_dir}/${name}.log.expected)
  if(NOT EXISTS ${log})
    message(FATAL_ERROR "no log was written\nstderr:\n${err}")
  endif()
  expect_same_bytes("log" ${group_dir}/${name}.log.expected ${log})
elseif(EXISTS ${log})
  file(READ ${log} text)
  message(FATAL_ERROR "a log was written although none is expected:\n${text}")
endif()

if(EXISTS ${group_dir}/${name}.stderr.expected)
  file(WRITE ${run_dir}/${name}.stderr.actual "${err}")
  expect_same_bytes("standard error" ${group_dir}/${name}.stderr.expected ${run_dir}/${name}.stderr.actual)
endif()
