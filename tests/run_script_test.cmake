# Runs one script through the real jvscript (or jvs) and compares what it left behind.
#   -DJVSCRIPT=<program> -DJVS=<program> -DSCRIPT=<tests/scripts/group/name.jvs> -DWORK=<scratch dir>
#   [-DRECORD=<dir>]  also keep what the run left in that folder, before the comparisons
#                     (its status, standard error and, where there are any, standard
#                     output and log), so that tests/compare_modes.sh can compare two runs
# Beside the script:
#   name.log.expected     the exact log the run must write (absent: no log may be written)
#   name.stderr.expected  the exact standard-error text (optional)
#   name.args             extra command-line arguments, one per line (optional)
#   name.stdin            standard input for the run (optional; otherwise empty)
#   name.memory_limit     the run's address-space limit in MiB, set with ulimit -v (optional)
#   name.console          the run goes through the console host jvs; the file holds
#                         the exit status it must end with (empty: 0)
#   name.stdout.expected  the exact standard output of a console run (optional)
#   name.stdout_to        where a console run's standard output goes instead of being
#                         captured: a file such as /dev/full, or closed-pipe for a pipe
#                         whose reader has ended (with SIGPIPE ignored, so that the
#                         program itself sees the failed write)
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

set(program ${JVSCRIPT})
set(expected_status 0)
if(EXISTS ${group_dir}/${name}.console)
  set(program ${JVS})
  file(READ ${group_dir}/${name}.console expected_status)
  string(STRIP "${expected_status}" expected_status)
  if(expected_status STREQUAL "")
    set(expected_status 0)
  endif()
endif()
set(command ${program} ${args})
if(EXISTS ${group_dir}/${name}.memory_limit)
  file(STRINGS ${group_dir}/${name}.memory_limit limit_mib)
  math(EXPR limit_kib "${limit_mib} * 1024")
  set(command sh -c "ulimit -v ${limit_kib} && exec \"$@\"" sh ${command})
endif()
set(stdout_to "")
if(EXISTS ${group_dir}/${name}.stdout_to)
  file(STRINGS ${group_dir}/${name}.stdout_to stdout_to)
endif()

set(ENV{DISPLAY} "")
# The registry store of the run lives beside the script, never in the user's own.
set(ENV{JVSCRIPT_REGISTRY} ${run_dir}/registry.ini)
if(stdout_to STREQUAL "closed-pipe")
  execute_process(COMMAND sh -c "trap '' PIPE && exec \"$@\"" sh ${command}
    COMMAND true
    WORKING_DIRECTORY ${run_dir}
    INPUT_FILE ${input_file}
    ERROR_VARIABLE err RESULTS_VARIABLE statuses
    TIMEOUT 60)
  list(GET statuses 0 status)
elseif(stdout_to)
  execute_process(COMMAND ${command}
    WORKING_DIRECTORY ${run_dir}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${stdout_to} ERROR_VARIABLE err RESULT_VARIABLE status
    TIMEOUT 60)
else()
  # A file keeps the bytes exactly (a variable would have its line ends changed).
  execute_process(COMMAND ${command}
    WORKING_DIRECTORY ${run_dir}
    INPUT_FILE ${input_file}
    OUTPUT_FILE ${run_dir}/${name}.stdout.actual ERROR_VARIABLE err RESULT_VARIABLE status
    TIMEOUT 60)
endif()
if(RECORD)
  file(REMOVE_RECURSE ${RECORD})
  file(MAKE_DIRECTORY ${RECORD})
  file(WRITE ${RECORD}/status "${status}\n")
  file(WRITE ${RECORD}/stderr "${err}")
  foreach(kept ${name}.stdout.actual ${name}.log)
    if(EXISTS ${run_dir}/${kept})
      file(COPY_FILE ${run_dir}/${kept} ${RECORD}/${kept})
    endif()
  endforeach()
endif()

get_filename_component(program_name ${program} NAME)
if(NOT status STREQUAL expected_status)
  message(FATAL_ERROR "${program_name} ended with status ${status}, not ${expected_status}\nstderr:\n${err}")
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

if(EXISTS ${group_dir}/${name}.stdout.expected)
  expect_same_bytes("standard output" ${group_dir}/${name}.stdout.expected ${run_dir}/${name}.stdout.actual)
endif()

if(EXISTS ${group_dir}/${name}.stderr.expected)
  file(WRITE ${run_dir}/${name}.stderr.actual "${err}")
  expect_same_bytes("standard error" ${group_dir}/${name}.stderr.expected ${run_dir}/${name}.stderr.actual)
endif()
