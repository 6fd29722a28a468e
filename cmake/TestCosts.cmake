# The seconds each of the longer tests takes (a run with three tests at once
# on a busy machine), as their COST: ctest starts the costliest first, so that
# the long tests run beside the short ones instead of after them, also on a
# fresh clone (without ctest's own record of earlier runs). Tests not listed
# take a few seconds. Refresh when a test gets much slower or faster.
set(ORLO_TEST_SECONDS
  sim_oracle_test 306  fuzz_omf 250  ide_pod_reconnect_e2e 200  common_test 95  driverarm_e2e 66
  fuzz_expr 52  link_e2e_test 47  layers_test 43  driver51_e2e 42  update_check_test 39  fuzz_lafile 38
  run_podsim 33  ide_pod_e2e 32  driver51_oracle 31  driverarm_flash_e2e 28  driverarm_trace_e2e 27
  tessio_e2e_test 26  ide_views_wm 26  driverarm_analyser 25  ide_commands 23  ide_debug_commands 21
  podsim_arm_core_oracle 18  toolchain_build_test 18  monitor_oracle_test 18  fuzz_armsettings 17
  ide_window_commands 15  ide_gui 14  debuginfo_oracle_test 14  fuzz_idefiles 14  ide_source_e2e 14
  install_test 13  analyser_oracle_test 13  asm_test 12  fuzz_flashalgorithm 12  common_oracle_test 12
  driver51_analyser 12  ide_analyser_e2e 12  disasm_unit 10  views_oracle_test 10  user_texts_test 10
  toolchain_find_test 10  tessio_core_test 10  ide_run_to_cursor_wm 9  ide_save_roads 8  analyser_e2e_test 8)

# orlo_test_cost(<name>): gives a test of the current folder its COST from
# the list above.
function(orlo_test_cost name)
  list(FIND ORLO_TEST_SECONDS ${name} at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ORLO_TEST_SECONDS ${at} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()
